import QtQuick

// One row of the settings list: a label, optionally a chevron, on the cell
// background. A link row opens a page; a button row runs an action. With
// textOnly, only the label answers a tap (the row beside it does not).
Rectangle {
    id: root
    property alias text: label.text
    // A value shown at the trailing end, before the chevron.
    property alias detail: detailLabel.text
    property bool chevron: false
    property color textColor: Theme.primary
    property bool textOnly: false
    signal clicked()

    implicitHeight: 44
    color: Theme.cellBackground
    activeFocusOnTab: true
    Accessible.role: chevron ? Accessible.Link : Accessible.Button
    Accessible.name: detailLabel.text !== "" ? label.text + ", " + detailLabel.text : label.text
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()
    Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Text { id: label; x: Theme.padding; anchors.verticalCenter: parent.verticalCenter; color: root.textColor; font.pixelSize: 17 }
    Text {
        id: detailLabel
        objectName: root.objectName !== "" ? root.objectName + "Detail" : ""
        anchors.right: root.chevron ? chevronLabel.left : parent.right
        anchors.rightMargin: root.chevron ? 8 : Theme.padding
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.secondary; font.pixelSize: 17
    }
    Text { id: chevronLabel; visible: root.chevron; text: "\u203A"; anchors.right: parent.right; anchors.rightMargin: Theme.padding; anchors.verticalCenter: parent.verticalCenter; color: Theme.secondary; font.pixelSize: 22 }
    FocusRing { anchors.margins: 1; radius: 2 }
    MouseArea {
        x: root.textOnly ? label.x : 0
        y: root.textOnly ? label.y : 0
        width: root.textOnly ? label.width : root.width
        height: root.textOnly ? label.height : root.height
        cursorShape: Qt.PointingHandCursor
        // A click gives the row the keyboard too: back from the page it
        // opened, the keyboard goes on from it.
        onPressed: root.forceActiveFocus()
        onClicked: root.clicked()
    }
}
