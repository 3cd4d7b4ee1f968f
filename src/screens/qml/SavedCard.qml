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
        height: label.implicitHeight + 32
        radius: 12
        color: Theme.background
        Text {
            id: label
            objectName: "savedText"
            x: 16; anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            wrapMode: Text.Wrap
            text: root.state_ ? root.state_.text : ""
            font.pixelSize: 15; color: Theme.primary
        }
    }
}
