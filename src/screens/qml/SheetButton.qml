import QtQuick

// A text button of the picker's black sheet.
Rectangle {
    id: root
    property alias text: label.text
    property string accessibleName: text
    property bool emphasised: false
    signal clicked()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 40
    radius: 8
    color: emphasised && enabled ? Theme.systemBlue : "#2c2c30"
    opacity: enabled ? 1 : 0.4
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()
    Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onSpacePressed: if (enabled) root.clicked()
    // Enter presses the focused button, not the sheet's default one.
    Keys.onReturnPressed: if (enabled) root.clicked()
    Keys.onEnterPressed: if (enabled) root.clicked()

    Text { id: label; anchors.centerIn: parent; color: "white"; font.pixelSize: 16; font.bold: root.emphasised }
    FocusRing { radius: 10 }
    // A quick second click counts as a click too (Up, Up in the chooser).
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked(); onDoubleClicked: root.clicked() }
}
