import QtQuick

// A symbol of the bundled icon font, named by what it shows (Theme.symbols).
Text {
    property string name
    property real size: 20
    text: Theme.symbols[name] || ""
    font.family: Theme.icons
    font.pixelSize: size
    color: Theme.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
