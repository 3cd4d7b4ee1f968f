import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel

// The file chooser the picker shows where the desktop has none of its own:
// folders and pictures of one folder, in the app's theme. Each row shows the
// name and, below it, the size and date, so nothing overlaps in a narrow
// window. Keys: Up and Down move, Enter opens a folder or chooses a
// picture, Backspace goes to the parent folder (and selects the folder it
// came from), typing a name's first letters selects it; Escape (the
// sheet's) closes. A folder just entered has nothing selected until the
// user moves; pictures show a thumbnail, loaded in the background.
Rectangle {
    id: root
    objectName: "photoChooser"
    property url folder
    // Shown as "~" at the start of the folder's path.
    property url home
    property var nameFilters: ["*.jpg", "*.jpeg", "*.png", "*.JPG", "*.JPEG", "*.PNG"]
    signal chosen(url file)
    signal cancelled()

    visible: false
    color: Qt.rgba(0, 0, 0, 0.6)
    function open() { visible = true; enter(root.folder, ""); list.forceActiveFocus() }
    function close() { visible = false }
    // The name to select once the folder's listing is in ("" for none).
    property string selectAfterLoad: ""
    // The name of the selected row: a listing read again when the folder
    // changes on disk keeps it selected, even where rows come or go above it.
    property string selectedName: ""
    function enter(folder, select) {
        selectAfterLoad = select
        selectedName = ""
        model.folder = folder
        list.currentIndex = -1
        typed = ""
    }
    // Once the listing is in, and whenever it is read again (its status or
    // count changes): the name asked for, else the one selected before.
    function selectPending() {
        if (files.status !== FolderListModel.Ready)
            return
        const name = root.selectAfterLoad !== "" ? root.selectAfterLoad : root.selectedName
        if (name === "")
            return
        for (let i = 0; i < files.count; ++i)
            if (files.get(i, "fileName") === name) {
                root.selectedName = name
                if (list.currentIndex !== i)
                    list.currentIndex = i
                if (root.selectAfterLoad !== "")
                    list.positionViewAtIndex(i, ListView.Contain)
                root.selectAfterLoad = ""
                return
            }
    }
    // The user's choice of a row: remembered by name.
    function select(index) {
        list.currentIndex = index
        if (index >= 0 && index < files.count)
            root.selectedName = files.get(index, "fileName")
    }
    // The user is moving the selection by the keyboard (the view moves it).
    property bool moving: false
    function activate(index) {
        if (index < 0 || index >= files.count)
            return
        if (files.isFolder(index))
            enter(files.get(index, "fileUrl"), "")
        else {
            close()
            root.chosen(files.get(index, "fileUrl"))
        }
    }
    function activateCurrent() { activate(list.currentIndex) }
    readonly property string path: decodeURIComponent(model.folder.toString().replace(/^file:\/\//, "")) // qmllint disable type
    readonly property bool atRoot: path === "/" || path === ""
    // Up to the parent, until "/"; the folder left behind is selected.
    function up() {
        if (atRoot)
            return
        const trimmed = path.replace(/\/+$/, "")
        const cut = trimmed.lastIndexOf("/")
        const parent = cut <= 0 ? "/" : trimmed.substring(0, cut)
        enter("file://" + parent.split("/").map(encodeURIComponent).join("/"), trimmed.substring(cut + 1))
    }
    // Type-ahead: the letters typed in a short while select the first name
    // that starts with them.
    property string typed: ""
    Timer { id: typeAhead; interval: 1000; onTriggered: root.typed = "" }
    function typeLetter(letter) {
        typed += letter.toLowerCase()
        typeAhead.restart()
        for (let i = 0; i < files.count; ++i)
            if (files.get(i, "fileName").toLowerCase().startsWith(typed)) {
                select(i)
                list.positionViewAtIndex(i, ListView.Contain)
                return true
            }
        return false
    }

    Accessible.role: Accessible.Dialog
    Accessible.name: qsTr("Choose a photo")

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }
    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, Theme.contentWidth)
        height: Math.min(parent.height - 48, 640)
        radius: 14
        color: Theme.cellBackground
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            Text {
                text: qsTr("Choose a photo")
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 17; font.bold: true; color: Theme.primary
            }
            RowLayout {
                Layout.fillWidth: true
                SheetButton {
                    objectName: "chooserUp"
                    text: "\u2191"
                    accessibleName: qsTr("Parent folder")
                    enabled: !root.atRoot
                    onClicked: root.up()
                }
                Text {
                    objectName: "chooserFolder"
                    Layout.fillWidth: true
                    readonly property string path: root.path
                    readonly property string homePath: decodeURIComponent(root.home.toString().replace(/^file:\/\//, "")) // qmllint disable type
                    text: homePath !== "" && (path === homePath || path.startsWith(homePath + "/")) ? "~" + path.substring(homePath.length) : path
                    elide: Text.ElideMiddle
                    color: Theme.secondary; font.pixelSize: 14
                }
            }
            ListView {
                id: list
                objectName: "chooserList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                activeFocusOnTab: true
                model: FolderListModel {
                    id: files
                    folder: root.folder
                    nameFilters: root.nameFilters
                    showDirsFirst: true
                    showDotAndDotDot: false
                    caseSensitive: false
                    onStatusChanged: root.selectPending()
                    onCountChanged: root.selectPending()
                }
                highlightMoveDuration: 0
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // Only the user's own moves change the choice. When the view
                // moves the current row itself (a folder read again on disk:
                // its rows go and come, at a time of the view's choosing),
                // the chosen name is put back: Enter opens what the user
                // chose, not what took its place.
                onCurrentIndexChanged: {
                    if (currentIndex < 0 || currentIndex >= files.count)
                        return
                    const name = files.get(currentIndex, "fileName")
                    if (root.moving)
                        root.selectedName = name
                    else if (root.selectedName !== "" && name !== root.selectedName)
                        Qt.callLater(root.selectPending) // qmllint disable unqualified
                }
                Keys.onReturnPressed: root.activate(currentIndex)
                Keys.onEnterPressed: root.activate(currentIndex)
                Keys.onPressed: (event) => {
                    // The view moves the row after this handler, in the same
                    // key press.
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                        root.moving = true
                        Qt.callLater(function() { root.moving = false }) // qmllint disable unqualified
                    }
                    if (event.key === Qt.Key_Backspace) { root.up(); event.accepted = true }
                    else if (event.text.length === 1 && event.text > " " && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier)))
                    { root.typeLetter(event.text); event.accepted = true }
                }
                Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    required property var fileSize
                    required property date fileModified
                    required property url fileUrl
                    width: ListView.view.width
                    height: Math.max(column.implicitHeight, row.fileIsDir ? 0 : 40) + 14
                    radius: 6
                    color: ListView.isCurrentItem ? Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0.35) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: fileName
                    // The picture itself, small, decoded off the UI thread.
                    Image {
                        id: thumbnail
                        x: 10; anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40
                        visible: !row.fileIsDir
                        source: row.fileIsDir ? "" : row.fileUrl
                        sourceSize.width: 80; sourceSize.height: 80
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        clip: true
                        cache: false
                    }
                    Column {
                        id: column
                        x: row.fileIsDir ? 10 : 60; width: parent.width - x - 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: row.fileName + (row.fileIsDir ? "  \u203A" : "")
                            elide: Text.ElideMiddle
                            color: Theme.primary; font.pixelSize: 15
                        }
                        Text {
                            width: parent.width
                            text: row.fileIsDir ? qsTr("Folder") : Qt.locale().formattedDataSize(row.fileSize) + "  \u00B7  " + Qt.formatDateTime(row.fileModified, Qt.locale().dateTimeFormat(Locale.ShortFormat))
                            elide: Text.ElideRight
                            color: Theme.secondary; font.pixelSize: 12
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.select(row.index) // qmllint disable unqualified
                        onDoubleClicked: root.activate(row.index) // qmllint disable unqualified
                    }
                }
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 20
                    visible: files.status === FolderListModel.Ready && files.count === 0
                    text: qsTr("No pictures in this folder.")
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                    color: Theme.secondary; font.pixelSize: 14
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                SheetButton { objectName: "chooserCancel"; text: qsTr("Cancel"); onClicked: { root.close(); root.cancelled() } }
                SheetButton {
                    objectName: "chooserOpen"
                    text: qsTr("Open")
                    emphasised: true
                    enabled: list.currentIndex >= 0 && list.currentIndex < files.count
                    onClicked: root.activate(list.currentIndex)
                }
            }
        }
    }
    // The folder model, for the functions above.
    readonly property alias model: files
}
