import QtQuick
import QtQuick.Layouts

// A full-width button: optional symbol, label, coloured background. It is
// reached by Tab and pressed by Space or Enter, like any button.
Rectangle {
    id: root
    property alias text: label.text
    property string symbol: ""
    property color fill: Theme.systemBlue
    property color foreground: "white"
    // An outline for a fill close to the page's colour, so the button's
    // shape stands out (transparent: none).
    property color outline: "transparent"
    property real radius_: 0
    property bool busy: false
    property bool shadow: false
    property alias font: label.font
    signal clicked()

    implicitHeight: row.implicitHeight + 2 * 12
    color: fill
    radius: radius_
    border.color: outline
    border.width: outline.a > 0 ? 1 : 0
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()
    Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    FaintShadow { visible: root.shadow }
    FocusRing {}
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Symbol { visible: root.symbol !== ""; name: root.symbol; color: root.foreground; Layout.preferredWidth: 26 }
        DotsIndicator { visible: root.busy; running: root.busy }
        Text {
            id: label
            visible: !root.busy
            color: root.foreground
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }
}
