import QtQuick
import Vornel

// "Your image has been saved to a gallery."
Item {
    id: root
    property FloatBottomImageSaved state_
    implicitHeight: card.height
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    CardShadow { x: card.x; y: card.y; width: card.width; height: card.height; cornerRadius: 12 }
    Rectangle {
        id: card
        x: 16; width: parent.width - 32
        height: Math.max(label.implicitHeight, openFolder.visible ? openFolder.height : 0) + 32
        radius: 12
        color: Theme.background
        Text {
            id: label
            objectName: "savedText"
            x: 16; anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32 - (openFolder.visible ? openFolder.width + 12 : 0)
            wrapMode: Text.Wrap
            text: !root.state_ ? "" : root.state_.notice !== "" ? root.state_.notice : root.state_.text
            font.pixelSize: 15; color: Theme.primary
        }
        // The folder in the desktop's file manager.
        Rectangle {
            id: openFolder
            objectName: "openFolderButton"
            visible: root.state_ !== null && root.state_.folder !== ""
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: openLabel.implicitWidth + 24; height: 36
            radius: 8
            color: Theme.cellBackground
            activeFocusOnTab: true
            Accessible.role: Accessible.Button; Accessible.name: openLabel.text; Accessible.focusable: true
            Accessible.onPressAction: root.state_.openFolder()
            Keys.onSpacePressed: root.state_.openFolder()
            Keys.onReturnPressed: root.state_.openFolder()
            Text { id: openLabel; anchors.centerIn: parent; text: qsTr("Open folder"); font.pixelSize: 15; font.bold: true; color: Theme.systemBlue }
            FocusRing {}
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.state_.openFolder() }
        }
    }
}
