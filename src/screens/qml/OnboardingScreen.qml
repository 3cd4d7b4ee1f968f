import QtQuick
import QtQuick.Layouts
import Vornel

// Three pages with a pager, dots and "Continue"; "Hello world" while closing.
// A page turns on Continue, on a horizontal drag of more than 50 points, and
// on the Left and Right keys. The cover has no close button, and Escape does
// not close it either: Continue on the last page is the way out.
Rectangle {
    id: screen
    objectName: "onboardingScreen"
    signal closeRequested()
    color: Theme.background
    function escapeKey() { return true }

    OnboardingContentView {
        id: container
        objectName: "onboardingContent"
        services: Services
        onDismissRequested: screen.closeRequested()
    }
    // The distance between pages is the width they are shown at; it follows
    // the window when the desktop window is resized.
    Binding { target: container.pager; property: "distance"; value: screen.width }
    readonly property var pager: container.pager

    Keys.onLeftPressed: { pager.dragChanged(51, 0); pager.dragEnded() }
    Keys.onRightPressed: { pager.dragChanged(-51, 0); pager.dragEnded() }
    onActiveFocusChanged: if (activeFocus) continueButton.forceActiveFocus()

    Text {
        visible: container.onboardingDone
        anchors.centerIn: parent
        text: qsTr("Hello world")
        color: Theme.primary
    }
    Item {
        anchors.fill: parent
        visible: !container.onboardingDone
        clip: true
        // The drag: measured on this fixed area, in its own points, so the
        // moving pages do not change the measure.
        MouseArea {
            objectName: "onboardingDragArea"
            anchors.fill: parent
            preventStealing: true
            property real startX: 0
            property real startY: 0
            property bool dragging: false
            onPressed: (m) => { startX = m.x; startY = m.y; dragging = false }
            onPositionChanged: (m) => {
                if (!dragging && Math.abs(m.x - startX) < 10)
                    return
                dragging = true
                pager.dragChanged(m.x - startX, m.y - startY)
            }
            onReleased: (m) => {
                if (dragging) {
                    pager.dragChanged(m.x - startX, m.y - startY)
                    pager.dragEnded()
                }
                dragging = false
            }
            onCanceled: { if (dragging) pager.dragEnded(); dragging = false }
        }
        Repeater {
            model: pager.steps
            Item {
                objectName: "onboardingPage" + index
                width: screen.width; height: screen.height
                x: pager.pageOffsets[index]
                Behavior on x { SpringMotion {} }
                Accessible.role: Accessible.Pane
                Accessible.name: modelData.heading
                ColumnLayout {
                    width: Math.min(parent.width, Theme.contentWidth)
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -80
                    Image {
                        source: "qrc:/images/" + modelData.image + ".svg"
                        Layout.fillWidth: true; Layout.leftMargin: 20; Layout.rightMargin: 20; Layout.bottomMargin: 10
                        Layout.preferredHeight: Math.min(width * 0.8, screen.height * 0.4)
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 600
                        Accessible.ignored: true
                    }
                    Text { objectName: "onboardingHeading"; text: modelData.heading; Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 10; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.family: Theme.rounded; font.pixelSize: 28; font.bold: true; color: Theme.primary }
                    Text { text: modelData.text; Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 60; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.family: Theme.rounded; font.pixelSize: 20; color: Theme.primary }
                }
            }
        }
        ColumnLayout {
            width: Math.min(parent.width - 40, Theme.contentWidth)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom; anchors.bottomMargin: 20
            spacing: 12
            Row {
                Layout.alignment: Qt.AlignHCenter; Layout.bottomMargin: 18
                spacing: 8
                Accessible.role: Accessible.Indicator
                Accessible.name: qsTr("Page %1 of %2").arg(pager.curSlideIndex + 1).arg(pager.pageCount)
                Repeater {
                    model: pager.pageCount
                    Rectangle { width: 10; height: 10; radius: 5; color: pager.curSlideIndex < index ? Theme.systemGray : Theme.systemBlue }
                }
            }
            FilledButton {
                id: continueButton
                objectName: "continueButton"
                Layout.fillWidth: true
                text: qsTr("Continue")
                font.family: Theme.rounded; font.pixelSize: 20; font.weight: Font.Medium
                onClicked: pager.continueTapped()
                focus: true
            }
        }
    }
}
