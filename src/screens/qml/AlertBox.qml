import QtQuick
import QtQuick.Layouts

// A modal alert driven by one flag: title, message and buttons. Choosing a
// button emits closed() (the host writes false) and then the button's signal.
// It takes every click beneath it; Enter chooses the focused button, at
// first the default one (the first, or the cancelling one where the first
// deletes or repeats something), drawn bold; Escape the cancelling one (the
// second when there are two, else the only). Closed, it gives the focus back
// to what had it before.
Item {
    id: root
    property bool shown: false
    property string title
    property string message
    property string primaryText: qsTr("OK")
    property string secondaryText: ""
    property bool secondaryDestructive: false
    property bool primaryDestructive: false
    // The button Enter chooses: 0 the first, 1 the second.
    property int defaultIndex: 0
    readonly property int chosenByEnter: secondaryText === "" ? 0 : defaultIndex
    signal closed()
    signal primary()
    signal secondary()

    anchors.fill: parent
    visible: shown
    z: 200
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    Accessible.description: message

    // What had the focus when the alert opened. It gets it back once the
    // page beneath is enabled again, unless the focus has gone elsewhere
    // meanwhile (a new page, another alert).
    property Item focusBefore: null
    onShownChanged: {
        if (shown) {
            focusBefore = Window.activeFocusItem // qmllint disable unqualified
            Qt.callLater(function() { if (buttons.itemAt(root.chosenByEnter)) buttons.itemAt(root.chosenByEnter).forceActiveFocus() }) // qmllint disable type
        } else {
            Qt.callLater(root.giveFocusBack) // qmllint disable type
        }
    }
    function giveFocusBack() {
        const before = focusBefore
        focusBefore = null
        if (shown || !before || !before.visible || !before.enabled)
            return
        const now = Window.activeFocusItem // qmllint disable unqualified
        let item = now
        while (item && item !== root)
            item = item.parent
        if (!now || item === root)
            before.forceActiveFocus()
    }

    function choose(index) {
        if (!shown)
            return
        root.closed()
        if (index === 0) root.primary(); else root.secondary()
    }
    function enterKey() { if (!shown) return false; choose(chosenByEnter); return true }
    function escapeKey() { if (!shown) return false; choose(secondaryText === "" ? 0 : 1); return true }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (w) => w.accepted = true }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 60, 300)
        height: column.implicitHeight
        radius: 14
        color: Theme.cellBackground
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            Text {
                objectName: "alertTitle"
                text: root.title
                Layout.fillWidth: true; Layout.topMargin: 20; Layout.leftMargin: 16; Layout.rightMargin: 16
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 17; font.bold: true; color: Theme.primary
            }
            Text {
                objectName: "alertMessage"
                text: root.message
                visible: text !== ""
                Layout.fillWidth: true; Layout.topMargin: 6; Layout.margins: 16
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 13; color: Theme.primary
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.secondary; opacity: 0.3 }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    id: buttons
                    model: root.secondaryText === "" ? [root.primaryText] : [root.primaryText, root.secondaryText]
                    Item {
                        id: choice
                        required property string modelData
                        required property int index
                        objectName: "alertButton" + index
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        Accessible.focusable: true
                        Accessible.onPressAction: root.choose(index) // qmllint disable unqualified
                        Keys.onSpacePressed: root.choose(index) // qmllint disable unqualified
                        Keys.onReturnPressed: root.choose(index) // qmllint disable unqualified
                        Keys.onEnterPressed: root.choose(index) // qmllint disable unqualified
                        Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                        Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                        Text {
                            anchors.fill: parent
                            text: choice.modelData
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 17; font.bold: choice.index === root.chosenByEnter // qmllint disable unqualified
                            color: (choice.index === 1 && root.secondaryDestructive) || (choice.index === 0 && root.primaryDestructive) ? "#ff3b30" : Theme.systemBlue // qmllint disable unqualified
                        }
                        FocusRing { anchors.margins: 3 }
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.choose(choice.index) } // qmllint disable unqualified
                    }
                }
            }
        }
    }
}
