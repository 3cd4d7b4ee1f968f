import QtQuick
import QtQuick.Controls

// A button that shows only a symbol (settings, close, like, dislike). Its
// name says what it does, to a screen reader and, in a tooltip, to the
// mouse resting on it; Tab reaches it, Space or Enter press it.
Item {
    id: root
    property alias symbol: glyph.name
    property alias size: glyph.size
    property alias color: glyph.color
    property alias glyphOpacity: glyph.opacity
    property string name
    property real touchMargin: 8
    signal clicked()

    implicitWidth: 32
    implicitHeight: 32
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()
    Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Symbol { id: glyph; anchors.centerIn: parent }
    FocusRing {}
    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -root.touchMargin
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        onClicked: root.clicked()
    }
    // Not once it is pressed, nor over a button a cover came over or that
    // went away with its page: the mouse did not leave it, and the tooltip
    // stayed over the page that opened.
    ToolTip.visible: mouse.containsMouse && !mouse.pressed && root.enabled && root.visible && root.name !== ""
    ToolTip.text: root.name
    ToolTip.delay: 600
}
