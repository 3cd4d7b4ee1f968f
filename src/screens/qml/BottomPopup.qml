import QtQuick

// The popup presenter: a floating card at the bottom, 10 points from the
// edges inside the safe area, sliding in with a spring (response 0.5 s,
// damping 1.0). It closes on a tap on the card, a drag, after autoCloseMs
// (0: never), on Escape and, when allowed, on a tap outside; every close
// emits closed() so the host writes false to its flag. The settings come from
// the card's state object, so the screens and their tests read one value.
Item {
    id: root
    property bool shown: false
    property int autoCloseMs: 0
    property bool closesOnOutsideTap: false
    property real backdropOpacity: 0
    default property alias content: card.data
    signal closed()

    anchors.fill: parent
    // Hidden until first shown, so the card never flashes in on start-up.
    property bool everShown: false
    onShownChanged: if (shown) everShown = true
    visible: shown || (everShown && card.y < height)
    z: 100

    function close() { if (shown) root.closed() }
    function escapeKey() { if (!shown) return false; close(); return true }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: root.shown ? root.backdropOpacity : 0
        Behavior on opacity { NumberAnimation { duration: Theme.animated ? 250 : 0 } }
        MouseArea {
            anchors.fill: parent
            enabled: root.shown && (root.closesOnOutsideTap || root.backdropOpacity > 0)
            acceptedButtons: Qt.AllButtons
            onWheel: (w) => w.accepted = true
            onClicked: if (root.closesOnOutsideTap) root.close()
        }
    }
    Item {
        id: card
        // A phone's width at most, centred, as the screens' content is.
        width: Math.min(parent.width - 20, Theme.contentWidth)
        x: (parent.width - width) / 2
        height: childrenRect.height
        y: root.shown ? parent.height - height - 10 : parent.height + 10
        Behavior on y { enabled: root.everShown; SpringMotion {} }
        // A pointer resting on the card keeps it open (to reach its button).
        HoverHandler { id: hover }
        MouseArea {
            anchors.fill: parent
            z: -1
            property real startY: 0
            onPressed: (m) => startY = m.y
            onReleased: (m) => { if (Math.abs(m.y - startY) > 20) root.close() }
            onClicked: root.close()
        }
    }
    Timer {
        running: root.shown && root.autoCloseMs > 0 && !hover.hovered
        interval: root.autoCloseMs
        onTriggered: root.close()
    }
}
