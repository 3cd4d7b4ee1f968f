import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vornel

// The photo picker with its crop step: choose a file (the desktop's own file
// chooser where the platform has one), move and zoom it inside a square,
// then "Choose" or "Cancel". Keys: arrows move, + and - zoom, Enter chooses,
// Escape cancels.
Rectangle {
    id: sheet
    objectName: "pickerSheet"
    property alias home: picker.home
    property alias state_: picker
    signal closeRequested()
    color: "black"

    PhotoPickerSheet { id: picker; objectName: "photoPicker"; onDismissRequested: sheet.closeRequested() }

    // Escape closes the file chooser first when it is open in the window
    // (and the sheet with it when no photo was chosen yet).
    function escapeKey() {
        if (chooser.visible) {
            chooser.close()
            if (!picker.hasPhoto) picker.cancel(); else sheet.forceActiveFocus()
            return true
        }
        if (dialog.visible) { dialog.reject(); return true }
        picker.cancel()
        return true
    }
    function enterKey() {
        if (chooser.visible) { chooser.activateCurrent(); return true }
        if (dialog.visible || !picker.hasPhoto) return false
        picker.confirmFramed()
        return true
    }
    // The desktop's file chooser; where the platform has none, Qt would draw
    // its own into the window: the sheet's chooser is shown instead.
    function openChooser() {
        dialog.open()
        if (picker.fileChooserDrawnInWindow(sheet)) {
            chooser.home = picker.homeFolder
            chooser.folder = picker.startFolder
            chooser.open()
            dialog.close()
        }
    }

    FileDialog {
        id: dialog
        title: qsTr("Choose a photo")
        currentFolder: picker.startFolder
        nameFilters: [qsTr("Images") + " (" + picker.photoPatterns.join(" ") + ")", qsTr("All files (*)")] // qmllint disable type
        onAccepted: { picker.choose(selectedFile); sheet.forceActiveFocus() }
        onRejected: {
            if (chooser.visible) return
            if (!picker.hasPhoto) picker.cancel(); else sheet.forceActiveFocus()
        }
    }
    // Opened after the cover has given the sheet the focus, so the chooser
    // keeps it; closed with the sheet.
    Component.onCompleted: {
        if (!picker.takeOfferedPhoto() && picker.opensFileChooser)
            Qt.callLater(openChooser) // qmllint disable type
    }
    Component.onDestruction: if (dialog.visible) dialog.close()

    Keys.onPressed: (event) => {
        const step = 10
        if (event.key === Qt.Key_Left) picker.movePhoto(step, 0, frame.width)
        else if (event.key === Qt.Key_Right) picker.movePhoto(-step, 0, frame.width)
        else if (event.key === Qt.Key_Up) picker.movePhoto(0, step, frame.width)
        else if (event.key === Qt.Key_Down) picker.movePhoto(0, -step, frame.width)
        else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) picker.zoomBy(1.25)
        else if (event.key === Qt.Key_Minus) picker.zoomBy(1 / 1.25)
        else if (event.matches(StandardKey.Paste)) picker.pasteFromClipboard()
        else return
        event.accepted = true
    }

    Text {
        id: hint
        objectName: "cropHint"
        visible: picker.hasPhoto
        text: qsTr("Drag to move the photo; scroll, pinch or press +\u00a0and\u00a0- to zoom.")
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: frame.top; anchors.bottomMargin: 12
        width: parent.width - 32; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
        color: "#d0d0d0"; font.pixelSize: 15
    }
    // The square crop frame. The photo is drawn from the picker's crop, so
    // what the frame shows is what "Choose" hands back.
    Item {
        id: frame
        objectName: "cropFrame"
        width: Math.max(100, Math.min(parent.width - 32, parent.height - 220, 720))
        height: width
        anchors.centerIn: parent
        clip: true
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Photo to crop")
        Image {
            id: photo
            objectName: "cropPhoto"
            source: picker.hasPhoto ? picker.photoSource : ""
            readonly property real scale_: picker.crop.width > 0 ? frame.width / picker.crop.width : 1 // qmllint disable type
            x: -picker.crop.x * scale_ // qmllint disable type
            y: -picker.crop.y * scale_ // qmllint disable type
            width: picker.photoWidth * scale_
            height: picker.photoHeight * scale_
            smooth: true
        }
        MouseArea {
            objectName: "cropArea"
            anchors.fill: parent
            enabled: picker.hasPhoto && !chooser.visible
            preventStealing: true
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            property point last
            onPressed: (m) => last = Qt.point(m.x, m.y)
            onPositionChanged: (m) => {
                picker.movePhoto(m.x - last.x, m.y - last.y, frame.width)
                last = Qt.point(m.x, m.y)
            }
            // One notch of the wheel zooms by 15 % (twice as large in five),
            // at the pointer.
            onWheel: (wheel) => picker.zoomBy(Math.pow(1.15, wheel.angleDelta.y / 120),
                                              wheel.x / width, wheel.y / height)
        }
        PinchHandler {
            target: null
            property real lastScale: 1
            onActiveChanged: lastScale = 1
            onActiveScaleChanged: {
                picker.zoomBy(activeScale / lastScale, centroid.position.x / frame.width,
                              centroid.position.y / frame.height)
                lastScale = activeScale
            }
        }
        Rectangle { anchors.fill: parent; color: "transparent"; border.color: "white"; border.width: 1 }
    }
    Text {
        objectName: "pickerEmpty"
        visible: !picker.hasPhoto && picker.error === "" && !chooser.visible
        text: qsTr("No photo chosen yet. Choose one with “Other photo…”, or paste one with Ctrl+V.")
        anchors.centerIn: frame
        width: frame.width - 32; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
        color: "#d0d0d0"; font.pixelSize: 15
    }
    Text {
        visible: picker.error !== ""
        objectName: "pickerError"
        text: picker.error
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: frame.top; anchors.topMargin: 12
        width: parent.width - 32; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
        color: "#ff6b6b"; font.pixelSize: 15
    }
    RowLayout {
        enabled: !chooser.visible
        width: Math.min(parent.width - 40, Theme.contentWidth)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom; anchors.bottomMargin: 20
        SheetButton { objectName: "cancelButton"; text: qsTr("Cancel"); onClicked: picker.cancel() }
        Item { Layout.fillWidth: true }
        SheetButton { objectName: "otherPhotoButton"; text: qsTr("Other photo…"); accessibleName: qsTr("Choose another photo"); onClicked: sheet.openChooser() }
        Item { Layout.fillWidth: true }
        SheetButton {
            objectName: "chooseButton"
            text: qsTr("Choose")
            enabled: picker.hasPhoto
            emphasised: true
            onClicked: picker.confirmFramed()
        }
    }

    PhotoChooser {
        id: chooser
        anchors.fill: parent
        nameFilters: picker.photoPatterns
        z: 10
        onChosen: (file) => { picker.choose(file); sheet.forceActiveFocus() }
        onCancelled: { if (!picker.hasPhoto) picker.cancel(); else sheet.forceActiveFocus() }
    }
}
