import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// One portrait: waiting, the result with confetti, download, like, close.
// Escape answers the open alert as its cancel would, else closes the page as
// its close button does (closeAndCancel); Enter chooses an alert's default.
Rectangle {
    id: screen
    objectName: "resultScreen"
    property alias home: result.home
    property alias state_: result
    signal closeRequested()
    color: Theme.background

    ResultView { id: result; objectName: "resultView"; onDismissRequested: screen.closeRequested() }
    Component.onCompleted: result.startOnAppear()

    readonly property var alerts: [reviewAlert, processingErrorAlert, noOutputAlert]
    readonly property bool alerting: reviewAlert.shown || processingErrorAlert.shown || noOutputAlert.shown
    function escapeKey() {
        for (const a of alerts)
            if (a.escapeKey())
                return true
        if (savedPopup.escapeKey())
            return true
        result.closeAndCancel()
        return true
    }
    function enterKey() {
        for (const a of alerts)
            if (a.enterKey())
                return true
        return false
    }

    Flickable {
        id: scroller
        objectName: "resultScroll"
        anchors.fill: parent
        enabled: !screen.alerting
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ColumnLayout {
            id: column
            width: Math.min(scroller.width, Theme.contentWidth)
            x: (scroller.width - width) / 2
            spacing: 4
            IconButton {
                objectName: "resultClose"
                symbol: "xmark"; size: 20; glyphOpacity: 0.3
                name: qsTr("Close")
                Layout.margins: Theme.padding - 6
                onClicked: result.closeAndCancel()
            }
            Text {
                id: title
                objectName: "resultTitle"
                text: result.title
                Layout.fillWidth: true; Layout.topMargin: 8; Layout.leftMargin: 16; Layout.rightMargin: 16
                Layout.bottomMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 32; font.weight: Font.ExtraBold; color: Theme.primary
                Confetti { objectName: "confetti"; anchors.centerIn: parent; width: 1; height: 1; trigger: result.showConfetti }
            }
            Item {
                id: resultBlock
                objectName: "resultBlock"
                visible: result.resultPresent
                // Height over width of the portrait once its size is known;
                // square until then.
                readonly property real aspect: portraitLoader.item ? portraitLoader.item.aspect : 1
                // The portrait takes the column's width, but no more height
                // than leaves the title and "Download image" in the window
                // (down to a size still worth looking at; below that the page
                // scrolls). The like and dislike buttons stay on its corner.
                readonly property real room: Math.max(260, scroller.height - title.height - downloadButton.height - 150)
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(column.width - 2 * Theme.padding, room / aspect)
                Layout.preferredHeight: visible ? Layout.preferredWidth * aspect : 0
                Loader {
                    id: portraitLoader
                    anchors.fill: parent
                    active: result.resultPresent
                    sourceComponent: Item {
                        readonly property real aspect: portrait.implicitWidth > 0 ? portrait.implicitHeight / portrait.implicitWidth : 1
                        Component.onCompleted: result.handleResultAppeared()
                        RemoteImage {
                            id: portrait
                            objectName: "portrait"
                            anchors.fill: parent
                            source: result.portraitSource
                            Item {
                                width: portrait.paintedWidth; height: portrait.paintedHeight
                                anchors.centerIn: parent
                                visible: portrait.status === Image.Ready
                                FaintShadow {}
                            }
                        }
                        Row {
                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: Theme.padding
                            spacing: 8
                            Repeater {
                                model: [{ s: "hand.thumbsup.fill", on: result.didLike, n: qsTr("Like") },
                                        { s: "hand.thumbsdown.fill", on: result.didDislike, n: qsTr("Dislike") }]
                                Rectangle {
                                    width: 40; height: 40; color: Theme.cellBackground
                                    IconButton {
                                        objectName: index === 0 ? "likeButton" : "dislikeButton"
                                        anchors.fill: parent
                                        touchMargin: 0
                                        symbol: modelData.s; size: 18; glyphOpacity: modelData.on ? 1 : 0.6
                                        name: modelData.n
                                        Accessible.checkable: true
                                        Accessible.checked: modelData.on
                                        onClicked: index === 0 ? result.likeResult() : result.dislikeResult()
                                    }
                                }
                            }
                        }
                    }
                }
            }
            FilledButton {
                id: downloadButton
                objectName: "downloadButton"
                Layout.fillWidth: true; Layout.topMargin: 12
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                text: qsTr("Download image")
                busy: result.showLoadingIndicator
                shadow: true
                font.bold: true
                onClicked: result.downloadResult()
            }
            Text {
                visible: result.showLoadingIndicator
                text: qsTr("Please be patient; it may take about 200 seconds, but during high traffic, it might take longer than expected.")
                Layout.fillWidth: true; Layout.topMargin: 16; Layout.bottomMargin: 16
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 12; font.weight: Font.Light; color: Theme.secondary
            }
        }
    }

    AlertBox {
        id: reviewAlert
        objectName: "reviewAlert"
        shown: result.showReviewToFirstTimeDownload
        title: qsTr("Your Feedback Matters, Share a Review with Us!")
        message: qsTr("Could you spare a moment to share your thoughts with us through a review?")
        primaryText: qsTr("Yes")
        secondaryText: qsTr("No")
        secondaryDestructive: true
        onClosed: result.showReviewToFirstTimeDownload = false
        onPrimary: result.reviewAccepted()
    }
    AlertBox {
        id: processingErrorAlert
        objectName: "processingErrorAlert"
        shown: result.showProcessingError
        title: qsTr("Error processing image")
        message: qsTr("We are experiencing difficulties processing the image. Please try a different one.")
        onClosed: result.showProcessingError = false
        onPrimary: result.closeAndCancel()
    }
    AlertBox {
        id: noOutputAlert
        objectName: "noOutputAlert"
        shown: result.showNoOutputAlert
        title: qsTr("No Output Received")
        message: qsTr("No output was received from the prediction. Please try again with a different image.")
        onClosed: result.showNoOutputAlert = false
        onPrimary: result.closeAndCancel()
    }
    // The saved card: its state gives the presenter its settings.
    FloatBottomImageSaved { id: saved; objectName: "savedState"; url: result.resultURL }
    BottomPopup {
        id: savedPopup
        objectName: "savedPopup"
        shown: result.showFloatBottomImageSaveAlert
        autoCloseMs: saved.autoCloseMs
        closesOnOutsideTap: saved.closesOnOutsideTap
        backdropOpacity: saved.backdropOpacity
        onClosed: result.showFloatBottomImageSaveAlert = false
        SavedCard { width: parent.width; state_: saved }
    }
}
