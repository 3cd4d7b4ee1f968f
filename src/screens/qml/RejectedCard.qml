import QtQuick
import QtQuick.Layouts
import Vornel

// Why a picked photo was rejected, and what to pick instead. Drawn from the
// card's state, whose own handler answers "Ok, I understand".
Item {
    id: root
    property PopupBottomFailedImagePickView state_
    implicitHeight: card.height
    function focusButton() { understood.forceActiveFocus() }

    CardShadow { x: card.x; y: card.y; width: card.width; height: card.height; cornerRadius: 20 }
    Rectangle {
        id: card
        x: 16; width: parent.width - 32
        height: column.implicitHeight + 37 + 40
        radius: 20
        color: Theme.background
        ColumnLayout {
            id: column
            x: 24; y: 37; width: parent.width - 48
            spacing: 12
            Text {
                objectName: "rejectedTitle"
                text: root.state_ ? root.state_.title : ""
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 24; color: Theme.primary
                Accessible.role: Accessible.Heading; Accessible.name: text
            }
            Text {
                text: root.state_ ? root.state_.explanation : ""
                Layout.fillWidth: true; Layout.bottomMargin: 12
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 16; color: Theme.primary; opacity: 0.6
            }
            FilledButton {
                id: understood
                objectName: "understoodButton"
                Layout.fillWidth: true
                text: qsTr("Ok, I understand")
                radius_: 14
                implicitHeight: Math.ceil(font.pixelSize * 1.3) + 2 * 18
                font.pixelSize: 18; font.bold: true
                onClicked: root.state_.understood()
            }
        }
    }
}
