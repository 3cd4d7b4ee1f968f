import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// The root screen: introduction, "Upload photo", and every presentation.
// It also answers the keys no control took: Escape closes the topmost
// cover, sheet, alert or card as its close or cancel would, Enter accepts
// an alert's default button or the crop, and Ctrl+V pastes a photo.
Item {
    id: screen
    objectName: "homeScreen"
    property alias home: homeView
    property alias portraits: homeView.portraits

    // The screen appears when the window shows it first (the view itself
    // knows), and again each time a full-screen cover over it has gone (a
    // sheet leaves it in view, so the picker does not count).
    HomeView { id: homeView; objectName: "homeView"; services: Services }

    // The presentations, topmost first.
    readonly property var layers: [rejectedPopup, onboardingCover, tokenCover, resultCover, settingsCover, galleryCover, uploadCover, pickerCover]
    // While anything is presented, the screen beneath takes no input: no
    // click, no drop, no keyboard focus.
    readonly property bool covered: homeView.covered

    function escapeKey() {
        for (const layer of layers)
            if (layer.visible && layer.escapeKey())
                return true
        return false
    }
    function enterKey() {
        for (const layer of layers)
            if (layer.visible && layer.enterKey && layer.enterKey())
                return true
        return false
    }
    // Back to the screen's own controls once a presentation has gone.
    // The control that had the focus before a presentation came over the
    // screen gets it back, so the keyboard goes on where it was.
    property Item lastFocus: null
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            const item = screen.Window.window.activeFocusItem
            if (screen.covered || !item)
                return
            for (let p = item.parent; p; p = p.parent)
                if (p === content) {
                    screen.lastFocus = item
                    return
                }
        }
    }
    function takeFocusBack() {
        if (covered)
            return
        if (lastFocus && lastFocus.visible && lastFocus.enabled)
            lastFocus.forceActiveFocus()
        else
            screen.forceActiveFocus()
    }
    onCoveredChanged: Qt.callLater(takeFocusBack) // qmllint disable type

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
            Theme.focusVisible = true
        if (event.key === Qt.Key_Escape)
            event.accepted = escapeKey()
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            event.accepted = enterKey()
        else if (event.matches(StandardKey.Paste) && !covered)
            event.accepted = homeView.pasteFromClipboard()
    }

    // The desktop's shortcuts. Ctrl+W closes what is on top as Escape does.
    Shortcut {
        sequences: [StandardKey.Open] // qmllint disable unqualified
        onActivated: if (!screen.covered) homeView.uploadPhotoTapped()
    }
    Shortcut {
        sequences: [StandardKey.Save] // qmllint disable unqualified
        onActivated: if (resultCover.item && homeView.showResultView && !rejectedPopup.visible) resultCover.item.saveKey() // qmllint disable type
    }
    Shortcut {
        sequences: [StandardKey.Close] // qmllint disable unqualified
        onActivated: screen.escapeKey()
    }
    // Ctrl+G: "My portraits".
    Shortcut {
        sequence: "Ctrl+G"
        onActivated: if (!screen.covered) homeView.galleryTapped()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }
    Shortcut {
        sequences: [StandardKey.HelpContents] // qmllint disable unqualified
        onActivated: screen.openHelp()
    }
    // F1: the help page, over the settings screen.
    function openHelp() {
        if (homeView.showSettingView) {
            if (settingsCover.item)
                settingsCover.item.openHelp() // qmllint disable type
            return
        }
        if (screen.covered)
            return
        settingsCover.helpFirst = true
        homeView.gearTapped()
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: content
        anchors.fill: parent
        enabled: !screen.covered

        DropArea {
            id: drop
            objectName: "photoDropArea"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onDropped: (event) => {
                if (homeView.photoDropped(event.urls))
                    event.acceptProposedAction()
            }
        }
        // Shown while a file is dragged over the screen.
        Rectangle {
            anchors.fill: parent; anchors.margins: 6
            visible: drop.containsDrag
            color: "transparent"; radius: 12
            border.width: 3; border.color: Theme.systemBlue
            z: 3
        }

        // Toolbar: the gear button at the leading edge.
        Item {
            id: toolbar
            width: parent.width
            height: 44
            z: 2
            Rectangle { anchors.fill: parent; color: Theme.background }
            IconButton {
                objectName: "gearButton"
                symbol: "settings"
                name: qsTr("Settings")
                x: 12; anchors.verticalCenter: parent.verticalCenter
                size: 20
                color: Theme.systemGray
                onClicked: homeView.gearTapped()
            }
            // "My portraits", beside the gear.
            IconButton {
                objectName: "galleryButton"
                symbol: "portraits"
                name: qsTr("My portraits")
                x: 56; anchors.verticalCenter: parent.verticalCenter
                size: 22
                color: Theme.systemGray
                onClicked: homeView.galleryTapped()
            }
        }

        Flickable {
            id: scroller
            objectName: "homeScroll"
            anchors.top: toolbar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            ColumnLayout {
                id: column
                width: Math.min(scroller.width - 2 * Theme.padding, Theme.contentWidth)
                x: (scroller.width - width) / 2
                // Centred in a window taller than it.
                y: Math.max(0, (scroller.height - 32 - implicitHeight) / 2)
                spacing: 4
                Text {
                    text: qsTr("Your Path\nTo Professional Excellence")
                    Layout.fillWidth: true; Layout.topMargin: 8; Layout.leftMargin: 8; Layout.rightMargin: 8
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                    font.pixelSize: 34; font.weight: Font.ExtraBold; color: Theme.primary
                }
                Text {
                    text: qsTr("Craft a portrait that leaves a lasting impression and helps you shine in every endeavor.")
                    Layout.fillWidth: true; Layout.topMargin: 16; Layout.bottomMargin: 16
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                    font.pixelSize: 20; font.weight: Font.Light; color: Theme.primary
                }
                Image {
                    id: example
                    source: "qrc:/images/example_profile.svg"
                    Layout.fillWidth: true
                    Layout.preferredHeight: width * 540 / 720
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 720
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Example portrait")
                    // The shadow follows the drawn picture's two rounded
                    // panels (340 of 720 wide each, corners 24), not the box.
                    Item {
                        id: drawn
                        width: example.paintedWidth; height: example.paintedHeight
                        anchors.centerIn: parent
                        readonly property real unit: width / 720
                        Repeater {
                            model: [0, 380]
                            FaintShadow {
                                required property int modelData
                                anchors.fill: undefined
                                x: modelData * drawn.unit - 1; y: -1 // qmllint disable unqualified
                                width: 340 * drawn.unit + 2; height: drawn.height + 2 // qmllint disable unqualified
                                radius: 24 * drawn.unit + 1 // qmllint disable unqualified
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true; Layout.topMargin: Theme.padding; Layout.bottomMargin: Theme.padding
                    spacing: 4
                    FilledButton {
                        objectName: "uploadPhotoButton"
                        Layout.fillWidth: true
                        symbol: "photo"
                        text: qsTr("Upload photo")
                        onClicked: homeView.uploadPhotoTapped()
                    }
                    Text {
                        text: qsTr("More than 1,500 photos generated and counting!")
                        Layout.alignment: Qt.AlignHCenter
                        font.pixelSize: 12; color: Theme.primary
                    }
                    Text {
                        text: qsTr("You can also drop a photo here or paste one with Ctrl+V.")
                        Layout.fillWidth: true; Layout.topMargin: 8
                        horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                        font.pixelSize: 12; color: Theme.secondary
                    }
                }
            }
        }
    }

    Cover {
        id: pickerCover
        objectName: "pickerCover"
        shown: homeView.showImagePicker
        sourceComponent: PickerSheet { home: homeView; onCloseRequested: Qt.callLater(function() { homeView.showImagePicker = false }) } // qmllint disable type unqualified
    }
    Cover {
        id: uploadCover
        objectName: "uploadCover"
        shown: homeView.showUploadView
        sourceComponent: UploadScreen { home: homeView; onCloseRequested: Qt.callLater(function() { homeView.showUploadView = false }) } // qmllint disable type unqualified
        onDismissed: { homeView.uploadViewDismissed(); homeView.onAppear() }
    }
    Cover {
        id: settingsCover
        objectName: "settingsCover"
        shown: homeView.showSettingView
        property bool helpFirst: false
        sourceComponent: SettingsScreen {
            userSettings: homeView.userSettings // qmllint disable unqualified
            helpFirst: settingsCover.helpFirst // qmllint disable unqualified
            onCloseRequested: Qt.callLater(function() { homeView.showSettingView = false }) // qmllint disable type
        }
        onDismissed: { helpFirst = false; homeView.onAppear() }
    }
    Cover {
        id: galleryCover
        objectName: "galleryCover"
        shown: homeView.showGallery
        sourceComponent: GalleryScreen {
            library: homeView.portraits // qmllint disable unqualified
            onCloseRequested: Qt.callLater(function() { homeView.showGallery = false }) // qmllint disable
        }
        onDismissed: homeView.onAppear()
    }
    Cover {
        id: resultCover
        objectName: "resultCover"
        shown: homeView.showResultView
        sourceComponent: ResultScreen { home: homeView; onCloseRequested: Qt.callLater(function() { homeView.showResultView = false }) } // qmllint disable type unqualified
        onDismissed: { homeView.resultViewDismissed(); homeView.onAppear() }
    }
    Cover {
        id: tokenCover
        objectName: "tokenCover"
        shown: homeView.showTokenSheet
        sourceComponent: TokenSheet { tokenNeeded: true; onCloseRequested: Qt.callLater(function() { homeView.showTokenSheet = false }) } // qmllint disable type
        onDismissed: { homeView.tokenSheetDismissed(); homeView.onAppear() }
    }
    Cover {
        id: onboardingCover
        objectName: "onboardingCover"
        shown: homeView.showOnboarding
        sourceComponent: OnboardingScreen { onCloseRequested: Qt.callLater(function() { homeView.showOnboarding = false }) } // qmllint disable type
        onDismissed: homeView.onAppear()
    }

    // The rejected-photo card: its state is bound both ways to the screen's
    // flag and gives the presenter its settings.
    PopupBottomFailedImagePickView {
        id: rejected
        objectName: "rejectedState"
        isPresented: homeView.showFailedImagePickPopupBottomView
        title: homeView.failedImagePickText
        onIsPresentedChanged: homeView.showFailedImagePickPopupBottomView = isPresented
    }
    BottomPopup {
        id: rejectedPopup
        objectName: "rejectedPopup"
        shown: rejected.isPresented
        autoCloseMs: rejected.autoCloseMs
        closesOnOutsideTap: rejected.closesOnOutsideTap
        backdropOpacity: rejected.backdropOpacity
        // Written to the screen's flag: the card's state follows by its binding.
        onClosed: homeView.showFailedImagePickPopupBottomView = false
        onShownChanged: if (shown) Qt.callLater(function() { rejectedCard.focusButton() }) // qmllint disable type
        RejectedCard {
            id: rejectedCard
            width: parent.width
            state_: rejected
        }
    }
}
