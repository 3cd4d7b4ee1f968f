import QtQuick

// The visible keyboard focus: an outline just outside the focused control.
// It also scrolls the enclosing scroll view so the focused control is in
// view, as Tab moves through a long page.
Rectangle {
    id: ring
    property Item control: parent
    anchors.fill: parent
    anchors.margins: -3
    visible: control.activeFocus && Theme.focusVisible
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: Theme.focus
    z: 100

    onVisibleChanged: if (visible) revealControl()
    function revealControl() {
        for (let p = control.parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.contentHeight !== undefined && p.flicking !== undefined) {
                const top = control.mapToItem(p.contentItem, 0, 0).y - 8
                const bottom = top + control.height + 16
                if (top < p.contentY)
                    p.contentY = Math.max(0, top)
                else if (bottom > p.contentY + p.height)
                    p.contentY = Math.min(Math.max(0, p.contentHeight - p.height), bottom - p.height)
                return
            }
        }
    }
}
