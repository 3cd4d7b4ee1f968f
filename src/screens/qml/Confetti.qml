import QtQuick
import QtQuick.Shapes

// A burst of 40 pieces from the centre out to a radius of 200, then a rain
// of 600 points with a fade, each time `trigger` changes (one repetition).
Item {
    id: root
    property int trigger: 0
    property int num: 40
    property real pieceSize: 10
    property real rainHeight: 600
    property real radius: 200
    property real openingAngle: 0
    property real closingAngle: 360
    property int repetitions: 1
    property int repetitionInterval: 1000
    readonly property var shapes: ["circle", "triangle", "square", "slimRectangle", "roundedCross"]
    readonly property var colours: ["blue", "red", "green", "yellow", "pink", "purple", "orange"]
    property int bursts: 0

    onTriggerChanged: { bursts += 1; burst.restart() }

    Timer { id: burst; interval: 1; onTriggered: pieces.model = root.num }

    Repeater {
        id: pieces
        model: 0
        delegate: Item {
            id: piece
            required property int index
            readonly property real angle: (root.openingAngle + (root.closingAngle - root.openingAngle) * Math.random()) * Math.PI / 180 // qmllint disable unqualified
            readonly property real distance: root.radius * (0.3 + 0.7 * Math.random()) // qmllint disable unqualified
            readonly property string shape: root.shapes[piece.index % root.shapes.length] // qmllint disable unqualified
            x: root.width / 2 // qmllint disable unqualified
            y: root.height / 2 // qmllint disable unqualified
            width: root.pieceSize // qmllint disable unqualified
            height: piece.shape === "slimRectangle" ? root.pieceSize / 3 : root.pieceSize // qmllint disable unqualified
            opacity: 1.0
            Rectangle {
                anchors.fill: parent
                visible: piece.shape !== "triangle" && piece.shape !== "roundedCross"
                color: root.colours[piece.index % root.colours.length] // qmllint disable unqualified
                radius: piece.shape === "circle" ? width / 2 : 0
            }
            Shape {
                anchors.fill: parent
                visible: piece.shape === "triangle"
                ShapePath {
                    fillColor: root.colours[piece.index % root.colours.length] // qmllint disable unqualified
                    strokeColor: "transparent"
                    startX: piece.width / 2; startY: 0
                    PathLine { x: piece.width; y: piece.height }
                    PathLine { x: 0; y: piece.height }
                    PathLine { x: piece.width / 2; y: 0 }
                }
            }
            Item {
                anchors.fill: parent
                visible: piece.shape === "roundedCross"
                Rectangle { anchors.centerIn: parent; width: parent.width; height: parent.height / 3; radius: height / 2; color: root.colours[piece.index % root.colours.length] } // qmllint disable unqualified
                Rectangle { anchors.centerIn: parent; width: parent.width / 3; height: parent.height; radius: width / 2; color: root.colours[piece.index % root.colours.length] } // qmllint disable unqualified
            }
            SequentialAnimation {
                running: true
                ParallelAnimation {
                    NumberAnimation { target: piece; property: "x"; to: root.width / 2 + Math.cos(piece.angle) * piece.distance; duration: Theme.animated ? 400 : 0; easing.type: Easing.OutQuad } // qmllint disable unqualified
                    NumberAnimation { target: piece; property: "y"; to: root.height / 2 + Math.sin(piece.angle) * piece.distance; duration: Theme.animated ? 400 : 0; easing.type: Easing.OutQuad } // qmllint disable unqualified
                }
                ParallelAnimation {
                    NumberAnimation { target: piece; property: "y"; to: piece.y + root.rainHeight; duration: Theme.animated ? 2200 : 0; easing.type: Easing.InQuad } // qmllint disable unqualified
                    NumberAnimation { target: piece; property: "rotation"; to: 360 * (Math.random() > 0.5 ? 1 : -1); duration: Theme.animated ? 2200 : 0 }
                    NumberAnimation { target: piece; property: "opacity"; to: 0; duration: Theme.animated ? 2200 : 0 }
                }
            }
        }
    }
}
