import QtQuick

// A full-screen cover (or sheet) shown while `shown` is true. It takes every
// click, wheel turn and hover over it, so nothing reaches the screen beneath,
// and gives its content the keyboard focus. The host writes false to its
// flag after the content asked to close (deferred to the next turn of the
// event loop, so the content's handler finishes first), and `dismissed` runs
// once the content has gone.
Item {
    id: root
    property bool shown: false
    property alias sourceComponent: loader.sourceComponent
    readonly property alias item: loader.item
    signal dismissed()

    anchors.fill: parent
    visible: loader.active
    z: 50

    // Swallows what the content itself does not take.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => wheel.accepted = true
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: root.shown
        focus: true
        onLoaded: loader.item.forceActiveFocus() // qmllint disable type
        // Only content that was shown can go away: the binding's first
        // evaluation (a Loader starts active) is no dismissal.
        property bool hadContent: false
        onActiveChanged: {
            if (active)
                hadContent = true
            else if (hadContent) {
                hadContent = false
                Qt.callLater(root.dismissed) // qmllint disable type
            }
        }
    }
    // Escape: whatever the content does on its close or cancel.
    function escapeKey() { return loader.item && loader.item.escapeKey ? loader.item.escapeKey() : false } // qmllint disable type
    function enterKey() { return loader.item && loader.item.enterKey ? loader.item.enterKey() : false } // qmllint disable type
}
