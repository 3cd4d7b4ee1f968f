import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// The photo, the criteria and the template set, then "Confirm". The column
// scrolls when the window is short and keeps a comfortable width, centred,
// when it is wide. Escape closes it like its close button; Enter confirms,
// unless the set's menu is open (there it picks the highlighted set).
Rectangle {
    id: screen
    objectName: "uploadScreen"
    property alias home: upload.home
    property alias state_: upload
    signal closeRequested()
    color: Theme.background

    UploadView { id: upload; objectName: "uploadView"; onDismissRequested: screen.closeRequested() }

    function escapeKey() { upload.close(); return true }
    function enterKey() {
        if (genderMenu.popup.visible)
            return false
        upload.confirm()
        return true
    }

    // The close button sits where every screen has its top button: the
    // window's top leading corner, whatever the window's size.
    Item {
        width: parent.width; height: 44
        z: 1
        IconButton {
            objectName: "uploadClose"
            symbol: "closeCircle"; size: 20; glyphOpacity: 0.6
            name: qsTr("Close")
            x: 12; anchors.verticalCenter: parent.verticalCenter
            onClicked: upload.close()
        }
    }
    Flickable {
        id: scroller
        objectName: "uploadScroll"
        anchors.fill: parent
        anchors.topMargin: 44
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ColumnLayout {
            id: column
            width: Math.min(scroller.width, Theme.contentWidth)
            x: (scroller.width - width) / 2
            // At least the window's height, so the flexible space can push
            // the menu and the button to the bottom.
            height: Math.max(implicitHeight, scroller.height)
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: width - 2 * Theme.padding
                Layout.margins: Theme.padding
                Image {
                    objectName: "uploadPhoto"
                    visible: upload.hasPhoto
                    anchors.fill: parent
                    anchors.leftMargin: Theme.padding; anchors.rightMargin: Theme.padding
                    source: upload.hasPhoto ? upload.home.profileImageSource : ""
                    fillMode: Image.PreserveAspectCrop
                    Accessible.role: Accessible.Graphic; Accessible.name: qsTr("Your photo")
                    FaintShadow {}
                }
                Rectangle {
                    visible: !upload.hasPhoto
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 1.2
                    border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.2)
                    Text {
                        anchors.fill: parent; anchors.margins: Theme.padding
                        text: qsTr("Please upload a clear 1:1 square ratio image with your face visible.")
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap; color: Theme.primary
                    }
                }
            }
            Text {
                text: qsTr("Please ensure your image meets the following criteria: clear face view, no distant shots, no headless shots, and no group photos.")
                Layout.fillWidth: true; Layout.topMargin: 16; Layout.bottomMargin: 16
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 17; font.weight: Font.Light; color: Theme.secondary
            }
            Item { Layout.fillHeight: true }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                Layout.preferredHeight: 52
                color: Theme.cellBackground
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.padding; anchors.rightMargin: 8
                    Text { text: qsTr("Gender"); font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primary }
                    Item { Layout.fillWidth: true }
                    GenderMenu {
                        id: genderMenu
                        objectName: "genderMenu"
                        model: upload.genders
                        labelOf: upload.genderLabel
                        current: upload.selectedGender
                        onChosen: (gender) => upload.selectedGender = gender
                    }
                }
            }
            FilledButton {
                objectName: "confirmButton"
                Layout.fillWidth: true
                Layout.margins: Theme.padding
                symbol: "checkCircle"
                text: qsTr("Confirm")
                shadow: true
                onClicked: upload.confirm()
            }
        }
    }
}
