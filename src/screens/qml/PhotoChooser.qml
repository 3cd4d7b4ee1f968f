import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel

// The file chooser the picker shows where the desktop has none of its own:
// folders and pictures of one folder, in the app's theme. Each row shows the
// name and, below it, the size and date, so nothing overlaps in a narrow
// window. Keys: Up and Down move, Enter opens a folder or chooses a
// picture, Backspace goes to the parent folder; Escape (the sheet's) closes.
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
    function open() { visible = true; list.currentIndex = 0; list.forceActiveFocus() }
    function close() { visible = false }
    function activate(index) {
        if (index < 0 || index >= files.count)
            return
        if (files.isFolder(index))
            model.folder = files.get(index, "fileUrl")
        else {
            close()
            root.chosen(files.get(index, "fileUrl"))
        }
    }
    function activateCurrent() { activate(list.currentIndex) }
    function up() { if (model.parentFolder.toString() !== "") model.folder = model.parentFolder }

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
                    enabled: model.parentFolder.toString() !== ""
                    onClicked: root.up()
                }
                Text {
                    objectName: "chooserFolder"
                    Layout.fillWidth: true
                    readonly property string path: decodeURIComponent(model.folder.toString().replace(/^file:\/\//, ""))
                    readonly property string homePath: decodeURIComponent(root.home.toString().replace(/^file:\/\//, ""))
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
                }
                highlightMoveDuration: 0
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Keys.onReturnPressed: root.activate(currentIndex)
                Keys.onEnterPressed: root.activate(currentIndex)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) { root.up(); event.accepted = true }
                }
                Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    required property var fileSize
                    required property date fileModified
                    width: ListView.view.width
                    height: column.implicitHeight + 14
                    radius: 6
                    color: ListView.isCurrentItem ? Qt.rgba(Theme.systemBlue.r, Theme.systemBlue.g, Theme.systemBlue.b, 0.35) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: fileName
                    Column {
                        id: column
                        x: 10; width: parent.width - 20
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
                        onClicked: list.currentIndex = row.index
                        onDoubleClicked: root.activate(row.index)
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
