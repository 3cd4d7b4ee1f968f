import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// "My portraits": the kept portraits in a grid, newest first; one opened
// large with Download, Delete and Show in folder. Tab moves through the
// tiles and buttons, the arrow keys through the grid, Space or Enter open;
// Escape goes back from a large portrait, then closes the page.
Rectangle {
    id: screen
    objectName: "galleryScreen"
    property alias library: gallery.library
    property alias state_: gallery
    signal closeRequested()
    color: Theme.background

    GalleryView { id: gallery; objectName: "galleryView"; services: Services }

    readonly property bool alerting: deleteAlert.shown || alreadySavedAlert.shown
    function escapeKey() {
        if (deleteAlert.escapeKey() || alreadySavedAlert.escapeKey())
            return true
        if (savedPopup.escapeKey())
            return true
        if (gallery.opened >= 0) {
            gallery.closeOpened()
            return true
        }
        screen.closeRequested()
        return true
    }
    function enterKey() { return deleteAlert.enterKey() || alreadySavedAlert.enterKey() }

    // The header: close (or back, with a portrait open) at the leading
    // corner, the page's title in the middle.
    Item {
        id: header
        width: parent.width; height: 44
        z: 1
        enabled: !screen.alerting
        IconButton {
            objectName: gallery.opened >= 0 ? "galleryBack" : "galleryClose"
            symbol: gallery.opened >= 0 ? "back" : "close"
            size: gallery.opened >= 0 ? 28 : 20
            glyphOpacity: 0.6
            name: gallery.opened >= 0 ? qsTr("Back to My portraits") : qsTr("Close")
            x: 12; anchors.verticalCenter: parent.verticalCenter
            onClicked: gallery.opened >= 0 ? gallery.closeOpened() : screen.closeRequested()
        }
        Text {
            anchors.centerIn: parent
            text: qsTr("My portraits")
            font.pixelSize: 17; font.bold: true; color: Theme.primary
            Accessible.role: Accessible.Heading
        }
    }

    // The grid.
    GridView {
        id: grid
        objectName: "galleryGrid"
        visible: gallery.opened < 0 && !gallery.empty
        // A column as wide as the window allows, centred, of tiles about
        // 170 wide (two at least).
        anchors.top: parent.top; anchors.bottom: parent.bottom
        anchors.topMargin: header.height
        width: Math.min(parent.width - 16, Theme.contentWidth * 1.6)
        x: (parent.width - width) / 2
        readonly property int columns: Math.max(2, Math.floor(width / 170))
        cellWidth: width / columns
        cellHeight: cellWidth + 44
        clip: true
        focus: visible
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: gallery.portraits
        // The tile opened last: when the list changes under it (a delete),
        // the grid goes back to the same place, not to its top.
        property int lastOpened: -1
        Connections {
            target: gallery
            function onOpenedChanged() { if (gallery.opened >= 0) grid.lastOpened = gallery.opened } // qmllint disable unqualified
            function onPortraitsChanged() { Qt.callLater(grid.backToLastOpened) } // qmllint disable unqualified type
        }
        function backToLastOpened() {
            if (grid.lastOpened < 0 || grid.count === 0)
                return
            grid.currentIndex = Math.min(grid.lastOpened, grid.count - 1)
            grid.positionViewAtIndex(grid.currentIndex, GridView.Contain)
        }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("My portraits")
        Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
        Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
        Keys.onSpacePressed: gallery.open(grid.currentIndex)
        Keys.onReturnPressed: gallery.open(grid.currentIndex)
        Keys.onEnterPressed: gallery.open(grid.currentIndex)
        // Page Up and Page Down move the chosen tile by the rows the window
        // shows, Home and End to the first and the last; the arrows move it
        // by one.
        Keys.onPressed: (event) => {
            const rows = Math.max(1, Math.floor(grid.height / grid.cellHeight))
            let to = -1
            if (event.key === Qt.Key_PageDown) to = grid.currentIndex + rows * grid.columns
            else if (event.key === Qt.Key_PageUp) to = grid.currentIndex - rows * grid.columns
            else if (event.key === Qt.Key_Home) to = 0
            else if (event.key === Qt.Key_End) to = grid.count - 1
            else return
            event.accepted = true
            if (grid.count === 0)
                return
            grid.currentIndex = Math.max(0, Math.min(grid.count - 1, to))
            grid.positionViewAtIndex(grid.currentIndex, GridView.Contain)
        }
        footer: Text {
            width: grid.width // qmllint disable unqualified
            topPadding: 12; bottomPadding: 24
            text: gallery.limitText // qmllint disable unqualified
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12; color: Theme.secondary
        }
        delegate: Item {
            id: tile
            required property int index
            required property var modelData
            objectName: "galleryTile" + tile.index
            width: grid.cellWidth; height: grid.cellHeight // qmllint disable unqualified
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Portrait of %1").arg(tile.modelData.date)
            Accessible.onPressAction: gallery.open(tile.index) // qmllint disable unqualified
            Rectangle {
                id: frame
                x: 6; y: 6
                width: parent.width - 12; height: width
                color: Theme.cellBackground
                radius: 8
                clip: true
                Image {
                    id: thumbnail
                    anchors.fill: parent
                    source: tile.modelData.source
                    sourceSize.width: 360
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    onStatusChanged: if (status === Image.Error) gallery.markUnavailable(tile.modelData.key) // qmllint disable unqualified
                }
                Text {
                    objectName: "tileUnavailable"
                    visible: !tile.modelData.available
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                    text: qsTr("Unavailable")
                    font.pixelSize: 13; color: Theme.secondary
                }
                // The keyboard's place in the grid.
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"; radius: 8
                    border.width: 2; border.color: Theme.focus
                    visible: grid.activeFocus && Theme.focusVisible && grid.currentIndex === tile.index // qmllint disable unqualified
                }
            }
            Text {
                x: 8; y: frame.y + frame.height + 4
                width: parent.width - 16
                text: tile.modelData.date
                elide: Text.ElideRight
                font.pixelSize: 12; color: Theme.primary
            }
            Text {
                x: 8; y: frame.y + frame.height + 20
                width: parent.width - 16
                text: tile.modelData.set
                elide: Text.ElideRight
                font.pixelSize: 12; color: Theme.secondary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: { grid.currentIndex = tile.index; gallery.open(tile.index) } // qmllint disable unqualified
            }
        }
    }

    // No portrait yet.
    Text {
        objectName: "galleryEmpty"
        visible: gallery.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.padding, 420)
        horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
        text: gallery.emptyText
        font.pixelSize: 17; color: Theme.secondary
    }

    // One portrait, large.
    Flickable {
        id: large
        objectName: "galleryLarge"
        visible: gallery.opened >= 0
        enabled: !screen.alerting
        anchors.fill: parent
        anchors.topMargin: header.height
        contentHeight: largeColumn.implicitHeight + 32
        // The keyboard goes on where the eye does: to Download when one
        // opens, back to the grid when it closes.
        onVisibleChanged: visible ? galleryDownload.forceActiveFocus() : grid.forceActiveFocus()
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ColumnLayout {
            id: largeColumn
            width: Math.min(large.width, Theme.contentWidth)
            x: (large.width - width) / 2
            y: Math.max(0, (large.height - 32 - implicitHeight) / 2)
            spacing: 8
            Item {
                Layout.alignment: Qt.AlignHCenter
                // As large as leaves the buttons in the window, down to a
                // size worth looking at (below that the page scrolls).
                readonly property real side: Math.min(largeColumn.width - 2 * Theme.padding,
                                                      Math.max(240, large.height - 240))
                Layout.preferredWidth: side
                Layout.preferredHeight: side
                Image {
                    id: largeImage
                    objectName: "galleryLargeImage"
                    anchors.fill: parent
                    source: gallery.openedPortrait.source || "" // qmllint disable type
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Your portrait")
                    onStatusChanged: if (status === Image.Error) gallery.markUnavailable(gallery.openedPortrait.key) // qmllint disable type
                }
                Text {
                    objectName: "largeUnavailable"
                    visible: gallery.opened >= 0 && !gallery.openedPortrait.available // qmllint disable type
                    anchors.centerIn: parent
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                    text: qsTr("This portrait is no longer available.")
                    font.pixelSize: 17; color: Theme.secondary
                }
            }
            Text {
                objectName: "galleryLargeCaption"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: gallery.openedPortrait.set // qmllint disable type
                      ? qsTr("%1 · %2").arg(gallery.openedPortrait.date).arg(gallery.openedPortrait.set)
                      : (gallery.openedPortrait.date || "")
                font.pixelSize: 14; color: Theme.secondary
            }
            FilledButton {
                id: galleryDownload
                objectName: "galleryDownload"
                Layout.fillWidth: true; Layout.topMargin: 8
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                symbol: "download"
                text: qsTr("Download image")
                enabled: gallery.openedPortrait.available === true // qmllint disable type
                opacity: enabled ? 1 : 0.5
                font.bold: true
                onClicked: gallery.download()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                spacing: 8
                FilledButton {
                    objectName: "galleryShowInFolder"
                    Layout.fillWidth: true
                    symbol: "folder"
                    text: qsTr("Show in folder")
                    fill: Theme.cellBackground
                    foreground: Theme.primary
                    outline: Theme.secondary
                    radius_: 8
                    enabled: gallery.openedPortrait.available === true // qmllint disable type
                    opacity: enabled ? 1 : 0.5
                    onClicked: gallery.showInFolder()
                }
                FilledButton {
                    objectName: "galleryDelete"
                    Layout.fillWidth: true
                    symbol: "delete"
                    text: qsTr("Delete")
                    fill: Theme.cellBackground
                    foreground: "#ff453a"
                    outline: Theme.secondary
                    radius_: 8
                    onClicked: gallery.deleteTapped()
                }
            }
            // Where the portrait is, when no file manager could show it.
            Text {
                objectName: "galleryFolderNotice"
                visible: text !== ""
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                text: gallery.folderNotice
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14; color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    AlertBox {
        id: deleteAlert
        objectName: "deleteAlert"
        shown: gallery.showDeleteConfirm
        title: qsTr("Delete this portrait?")
        message: qsTr("It is removed from this computer and from your history. Copies you downloaded stay in your pictures.")
        primaryText: qsTr("Delete")
        primaryDestructive: true
        secondaryText: qsTr("Cancel")
        defaultIndex: 1 // Enter keeps the portrait
        onClosed: gallery.showDeleteConfirm = false
        onPrimary: gallery.confirmDelete()
    }
    AlreadySavedAlert {
        id: alreadySavedAlert
        objectName: "galleryAlreadySavedAlert"
        shown: gallery.showAlreadySaved
        message: gallery.alreadySavedMessage
        onClosed: gallery.showAlreadySaved = false
        onPrimary: gallery.saveCopy()
    }
    FloatBottomImageSaved { id: saved; objectName: "gallerySavedState"; services: Services }
    BottomPopup {
        id: savedPopup
        objectName: "gallerySavedPopup"
        shown: gallery.showSaved
        autoCloseMs: saved.autoCloseMs
        closesOnOutsideTap: saved.closesOnOutsideTap
        backdropOpacity: saved.backdropOpacity
        onClosed: gallery.showSaved = false
        SavedCard { width: parent.width; state_: saved }
    }
}
