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
    Binding { target: container.pager; property: "distance"; value: screen.width } // qmllint disable type
    readonly property var pager: container.pager // qmllint disable type

    FontMetrics { id: headingMetrics; font.family: Theme.rounded; font.pixelSize: 28; font.bold: true }
    FontMetrics { id: textMetrics; font.family: Theme.rounded; font.pixelSize: 20 }
    readonly property real headingLine: headingMetrics.lineSpacing
    readonly property real textLine: textMetrics.lineSpacing

    Keys.onLeftPressed: { screen.pager.dragChanged(51, 0); screen.pager.dragEnded() }
    Keys.onRightPressed: { screen.pager.dragChanged(-51, 0); screen.pager.dragEnded() }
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
                screen.pager.dragChanged(m.x - startX, m.y - startY)
            }
            onReleased: (m) => {
                if (dragging) {
                    screen.pager.dragChanged(m.x - startX, m.y - startY)
                    screen.pager.dragEnded()
                }
                dragging = false
            }
            onCanceled: { if (dragging) screen.pager.dragEnded(); dragging = false }
        }
        Repeater {
            model: screen.pager.steps
            Item {
                id: page
                required property int index
                required property var modelData
                objectName: "onboardingPage" + page.index
                width: screen.width; height: screen.height // qmllint disable unqualified
                x: screen.pager.pageOffsets[page.index] // qmllint disable unqualified
                Behavior on x { SpringMotion {} }
                Accessible.role: Accessible.Pane
                Accessible.name: page.modelData.heading
                ColumnLayout {
                    width: Math.min(parent.width, Theme.contentWidth)
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: -80
                    Image {
                        objectName: "onboardingPicture"
                        source: "qrc:/images/" + page.modelData.image + ".svg"
                        Layout.fillWidth: true; Layout.leftMargin: 20; Layout.rightMargin: 20; Layout.bottomMargin: 10
                        Layout.preferredHeight: Math.min(width * 0.8, screen.height * 0.4) // qmllint disable unqualified
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 600
                        Accessible.ignored: true
                    }
                    // The heading and the text keep room for two and three
                    // lines on every page, so the picture does not move up
                    // and down as the pages turn.
                    Text { objectName: "onboardingHeading"; text: page.modelData.heading; Layout.fillWidth: true; Layout.minimumHeight: 2 * screen.headingLine; Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 10; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.family: Theme.rounded; font.pixelSize: 28; font.bold: true; color: Theme.primary } // qmllint disable unqualified
                    Text { text: page.modelData.text; Layout.fillWidth: true; Layout.minimumHeight: 3 * screen.textLine; Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 60; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.family: Theme.rounded; font.pixelSize: 20; color: Theme.primary } // qmllint disable unqualified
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
                Accessible.name: qsTr("Page %1 of %2").arg(screen.pager.curSlideIndex + 1).arg(screen.pager.pageCount)
                Repeater {
                    model: screen.pager.pageCount
                    Rectangle {
                        id: dot
                        required property int index
                        width: 10; height: 10; radius: 5
                        color: screen.pager.curSlideIndex < dot.index ? Theme.systemGray : Theme.systemBlue // qmllint disable unqualified
                    }
                }
            }
            FilledButton {
                id: continueButton
                objectName: "continueButton"
                Layout.fillWidth: true
                text: qsTr("Continue")
                font.family: Theme.rounded; font.pixelSize: 20; font.weight: Font.Medium
                onClicked: screen.pager.continueTapped()
                focus: true
            }
        }
    }
}
