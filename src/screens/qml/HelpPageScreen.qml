import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A help page: its questions and answers, then "Send a message". The back
// button, Alt+Left and Backspace return to the settings list; the arrows,
// Page Up, Page Down, Home and End scroll it.
FocusScope {
    id: root
    property QtObject page
    signal back()

    Keys.onPressed: (event) => { if (!alert.shown && Theme.scrollByKey(scroller, event.key)) event.accepted = true }

    function escapeKey() { return alert.escapeKey() }
    function enterKey() { return alert.enterKey() }

    Rectangle { anchors.fill: parent; color: Theme.systemBackground }
    Item {
        anchors.fill: parent
        enabled: !alert.shown
        Item {
            id: backButton
            objectName: "helpBack"
            x: 8; y: 6
            width: backLabel.implicitWidth + 8; height: 32
            activeFocusOnTab: true
            focus: true
            Accessible.role: Accessible.Button; Accessible.name: qsTr("Back"); Accessible.focusable: true
            Accessible.onPressAction: root.back()
            Keys.onSpacePressed: root.back()
            Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
            Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
            Keys.onReturnPressed: root.back()
            Text { id: backLabel; anchors.centerIn: parent; text: "\u2039 " + qsTr("Settings"); color: Theme.systemBlue; font.pixelSize: 17 }
            FocusRing {}
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.back() }
        }
        Flickable {
            id: scroller
            objectName: "helpScroll"
            anchors.fill: parent; anchors.topMargin: 44
            contentHeight: column.implicitHeight + 2 * Theme.padding
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Shown whenever the page scrolls, and not when it all fits.
            ScrollBar.vertical: ScrollBar {
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ColumnLayout {
                id: column
                width: Math.min(scroller.width - 2 * Theme.padding, Theme.contentWidth)
                x: (scroller.width - width) / 2; y: Theme.padding
                spacing: 16
                Repeater {
                    model: root.page ? root.page.entries : [] // qmllint disable type
                    ColumnLayout {
                        id: entry
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 4
                        Text { text: entry.modelData.title; Layout.fillWidth: true; Layout.bottomMargin: 8; wrapMode: Text.Wrap; font.pixelSize: 28; font.bold: true; color: Theme.primary; Accessible.role: Accessible.Heading; Accessible.name: text }
                        Text { text: entry.modelData.content; textFormat: Text.PlainText; Layout.fillWidth: true; Layout.bottomMargin: 8; wrapMode: Text.Wrap; font.pixelSize: 17; color: Theme.primary }
                        Rectangle { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8; height: 1; color: Theme.secondary; opacity: 0.3 }
                    }
                }
                FilledButton {
                    objectName: "sendMessage"
                    Layout.fillWidth: true; Layout.bottomMargin: 50
                    text: qsTr("Send a message")
                    fill: Theme.background; foreground: Theme.primary; outline: Theme.systemGray; radius_: 14
                    font.bold: true
                    onClicked: root.page.sendMessage() // qmllint disable type
                }
            }
        }
    }
    AlertBox {
        id: alert
        objectName: "getInTouchAlert"
        shown: root.page ? root.page.showMessageAlert : false // qmllint disable type
        title: qsTr("Get in Touch!")
        message: root.page ? root.page.alertMessage : "" // qmllint disable type
        primaryText: qsTr("Got it!")
        onClosed: root.page.showMessageAlert = false
    }
}
