import QtQuick
import Qt5Compat.GraphicalEffects

// The two soft shadows of the bottom cards, without offset: black at 8 %
// with a radius of 2 points, then black at 16 % with a radius of 24 points.
// Place it behind the card, filling it, with the card's corner radius.
Item {
    id: root
    property real cornerRadius: 0
    RectangularGlow {
        anchors.fill: parent
        glowRadius: 24
        spread: 0
        cornerRadius: root.cornerRadius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.16)
    }
    RectangularGlow {
        anchors.fill: parent
        glowRadius: 2
        spread: 0
        cornerRadius: root.cornerRadius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.08)
    }
}
