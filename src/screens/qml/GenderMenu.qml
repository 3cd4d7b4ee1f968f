import QtQuick
import QtQuick.Controls

// The menu-style picker of the template set, drawn in the app's colours
// (its popup too). Tab reaches it; Space or the arrow keys open and move it.
// Its model is the sets in order (Gender values), `current` the chosen one.
ComboBox {
    id: root
    property var labelOf: function(value) { return value }
    property int current: Gender.Man
    signal chosen(int value)

    currentIndex: model ? model.indexOf(current) : -1
    displayText: labelOf(current) // qmllint disable type
    onActivated: (i) => root.chosen(model[i])
    implicitWidth: 140
    font.pixelSize: 17
    font.weight: Font.DemiBold
    Accessible.name: qsTr("Gender")
    Accessible.role: Accessible.ComboBox

    background: Rectangle {
        implicitHeight: 36
        radius: 8
        color: root.pressed ? Qt.darker(Theme.cellBackground, 1.2) : Theme.cellBackground
        border.width: root.visualFocus ? 2 : 1
        border.color: root.visualFocus ? Theme.focus : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.4)
    }
    contentItem: Text {
        leftPadding: 10
        rightPadding: root.indicator.width + 4
        text: root.displayText
        font: root.font
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: root.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        text: "\u25BE"
        color: Theme.systemBlue
        font.pixelSize: 16
    }
    delegate: ItemDelegate {
        id: option
        required property var modelData
        required property int index
        width: root.popup.width // qmllint disable unqualified
        highlighted: root.highlightedIndex === index // qmllint disable unqualified
        contentItem: Text {
            text: root.labelOf(modelData) // qmllint disable unqualified
            font: root.font // qmllint disable unqualified
            color: Theme.primary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: option.highlighted ? Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0.35) : "transparent"
            radius: 6
        }
        Accessible.name: root.labelOf(modelData) // qmllint disable unqualified
    }
    popup: Popup {
        y: root.height + 4
        width: root.width
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
        }
        background: Rectangle {
            color: Theme.cellBackground
            radius: 8
            border.width: 1
            border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.4)
        }
    }
}
