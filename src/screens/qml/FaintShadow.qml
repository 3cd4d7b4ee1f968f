import QtQuick

// The faint shadow the photo, the example portrait and the main buttons
// carry: black at 33 %, radius 0.2 points, no offset. At that radius it is
// a hairline just outside the edge. Place it behind the item, filling it.
Rectangle {
    anchors.fill: parent
    anchors.margins: -1
    color: "transparent"
    border.width: 1
    border.color: Theme.shadow
    z: -1
}
