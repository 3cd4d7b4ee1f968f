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

    readonly property var alerts: [reviewAlert, rateFailedAlert, alreadySavedAlert, processingErrorAlert, noOutputAlert]
    readonly property bool alerting: reviewAlert.shown || rateFailedAlert.shown || alreadySavedAlert.shown
                                     || processingErrorAlert.shown || noOutputAlert.shown
    // Ctrl+S: "Download image", when the portrait is on screen.
    function saveKey() {
        if (screen.alerting || !result.resultPresent)
            return false
        result.downloadResult()
        return true
    }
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
    // Left and Right show the portrait beside the one shown, wherever the
    // keyboard is on the page (a tile moves the focus along itself), as an
    // image viewer's do; the keyboard stays where it was.
    function stepVariant(by) {
        if (screen.alerting || !result.resultPresent || !strip.visible)
            return false
        let at = -1
        for (let i = 0; i < result.variants.length; ++i)
            if (result.variants[i].chosen)
                at = i
        const next = at + by
        if (at >= 0 && next >= 0 && next < result.variants.length)
            result.chooseVariant(result.variants[next].index)
        return true
    }
    Keys.onLeftPressed: (event) => event.accepted = screen.stepVariant(-1)
    Keys.onRightPressed: (event) => event.accepted = screen.stepVariant(1)

    // The close button at the window's top leading corner, as on every screen.
    Item {
        width: parent.width; height: 44
        z: 1
        enabled: !screen.alerting
        IconButton {
            objectName: "resultClose"
            symbol: "close"; size: 20; glyphOpacity: 0.6
            name: qsTr("Close")
            x: 12; anchors.verticalCenter: parent.verticalCenter
            onClicked: result.closeAndCancel()
        }
    }
    Flickable {
        id: scroller
        objectName: "resultScroll"
        anchors.fill: parent
        anchors.topMargin: 44
        enabled: !screen.alerting
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ColumnLayout {
            id: column
            width: Math.min(scroller.width, Theme.contentWidth)
            x: (scroller.width - width) / 2
            // Centred in a window taller than it.
            y: Math.max(0, (scroller.height - 48 - implicitHeight) / 2)
            spacing: 4
            Text {
                id: title
                objectName: "resultTitle"
                text: result.title
                // As narrow as still gives the fewest lines, so a title that
                // needs two splits evenly instead of leaving its last word
                // alone on the second line.
                Layout.fillWidth: true; Layout.topMargin: 8; Layout.leftMargin: 16; Layout.rightMargin: 16
                Layout.maximumWidth: balancedWidth(text, column.width - 32)
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 32; font.weight: Font.ExtraBold; color: Theme.primary
                FontMetrics { id: titleMetrics; font: title.font }
                function balancedWidth(words, room) {
                    const widths = words.split(" ").map(w => titleMetrics.advanceWidth(w));
                    const space = titleMetrics.advanceWidth(" ");
                    const lines = width => {
                        let count = 1, x = 0;
                        for (const w of widths) {
                            if (x > 0 && x + space + w > width) { ++count; x = w; }
                            else x += (x > 0 ? space : 0) + w;
                        }
                        return count;
                    };
                    const fewest = lines(room);
                    if (fewest <= 1)
                        return room;
                    let low = Math.max(...widths), high = room;
                    while (high - low > 1) {
                        const middle = (low + high) / 2;
                        if (lines(middle) > fewest) low = middle; else high = middle;
                    }
                    // A little room for the layout's own rounding.
                    return Math.min(room, Math.ceil(high) + 4);
                }
                Confetti { objectName: "confetti"; anchors.centerIn: parent; width: 1; height: 1; trigger: result.showConfetti }
            }
            Item {
                id: resultBlock
                objectName: "resultBlock"
                visible: result.resultPresent
                // Height over width of the portrait once its size is known;
                // square until then.
                readonly property real aspect: portraitLoader.item ? portraitLoader.item.aspect : 1 // qmllint disable type
                // The portrait takes the column's width, but no more height
                // than leaves the title and "Download image" in the window
                // (down to a size still worth looking at; below that the page
                // scrolls). The like and dislike buttons stay on its corner.
                readonly property real room: Math.max(260, scroller.height - title.height - downloadButton.height - 150
                                                      - (strip.visible ? strip.side + 16 + stripCaption.height + 12 : 0) - (tryAnotherButton.visible ? tryAnotherButton.height + 4 : 0))
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(column.width - 2 * Theme.padding, room / aspect)
                Layout.preferredHeight: visible ? Layout.preferredWidth * aspect : 0
                Loader {
                    id: portraitLoader
                    anchors.fill: parent
                    active: result.resultPresent
                    sourceComponent: Item {
                        readonly property real aspect: portrait.implicitWidth > 0 ? portrait.implicitHeight / portrait.implicitWidth : 1
                        RemoteImage {
                            id: portrait
                            objectName: "portrait"
                            anchors.fill: parent
                            source: result.portraitSource // qmllint disable unqualified
                            visible: !result.showingSelfie // qmllint disable unqualified
                            Item {
                                width: portrait.paintedWidth; height: portrait.paintedHeight
                                anchors.centerIn: parent
                                visible: portrait.status === Image.Ready
                                FaintShadow {}
                            }
                        }
                        // The selfie, in the portrait's place while held.
                        Image {
                            objectName: "selfie"
                            anchors.fill: parent
                            visible: result.showingSelfie // qmllint disable unqualified
                            source: result.showingSelfie ? screen.home.profileImageSource : "" // qmllint disable unqualified
                            fillMode: Image.PreserveAspectFit
                            Accessible.role: Accessible.Graphic
                            Accessible.name: qsTr("Your photo")
                        }
                        // Before and after: press and hold (or hold Space
                        // with the portrait focused) shows the selfie.
                        Item {
                            id: holdArea
                            objectName: "portraitHold"
                            anchors.fill: parent
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Show my photo")
                            Accessible.description: qsTr("Hold to see your photo in place of the portrait")
                            Accessible.checkable: true
                            Accessible.checked: result.showingSelfie // qmllint disable unqualified
                            Accessible.onPressAction: result.holdSelfie(!result.showingSelfie) // qmllint disable unqualified
                            Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                            Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                            Keys.onPressed: (event) => {
                                if (event.key === Qt.Key_Space) {
                                    if (!event.isAutoRepeat)
                                        result.holdSelfie(true)
                                    event.accepted = true
                                }
                            }
                            Keys.onReleased: (event) => {
                                if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
                                    result.holdSelfie(false)
                                    event.accepted = true
                                }
                            }
                            onActiveFocusChanged: if (!holdArea.activeFocus) result.holdSelfie(false) // qmllint disable unqualified
                            // The mouse resting on the portrait learns how,
                            // beside the pointer: above the portrait, where an
                            // item's tooltip goes, it covered the heading.
                            ToolTip {
                                objectName: "holdTip"
                                visible: holdMouse.containsMouse && !holdMouse.pressed && !result.showingSelfie // qmllint disable unqualified
                                delay: 800
                                text: qsTr("Press and hold, or hold Space, to see your photo")
                                x: Math.max(0, Math.min(holdMouse.mouseX - width / 2, holdArea.width - width))
                                y: Math.min(holdMouse.mouseY + 24, holdArea.height - height)
                            }
                            FocusRing {}
                            MouseArea {
                                id: holdMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                pressAndHoldInterval: 250
                                // A click gives it the keyboard too, so Space
                                // then holds it rather than pressing the
                                // control clicked before.
                                onPressed: holdArea.forceActiveFocus()
                                onPressAndHold: result.holdSelfie(true) // qmllint disable unqualified
                                onReleased: result.holdSelfie(false) // qmllint disable unqualified
                                onCanceled: result.holdSelfie(false) // qmllint disable unqualified
                            }
                            Rectangle {
                                visible: result.showingSelfie // qmllint disable unqualified
                                anchors.left: parent.left; anchors.top: parent.top; anchors.margins: Theme.padding
                                width: selfieLabel.implicitWidth + 16; height: 28; radius: 14
                                color: Qt.rgba(0, 0, 0, 0.6)
                                Text { id: selfieLabel; objectName: "selfieLabel"; anchors.centerIn: parent; text: qsTr("Your photo"); color: "white"; font.pixelSize: 13; font.bold: true }
                            }
                        }
                        Row {
                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: Theme.padding
                            spacing: 8
                            // Two buttons kept for the page's life: made anew
                            // with each vote, the pressed one took the
                            // keyboard's focus with it.
                            Repeater {
                                model: 2
                                Rectangle {
                                    id: vote
                                    required property int index
                                    readonly property bool on: vote.index === 0 ? result.didLike : result.didDislike // qmllint disable unqualified
                                    width: 40; height: 40; color: Theme.cellBackground
                                    IconButton {
                                        objectName: vote.index === 0 ? "likeButton" : "dislikeButton"
                                        anchors.fill: parent
                                        touchMargin: 0
                                        symbol: vote.index === 0 ? "thumbUp" : "thumbDown"; size: 18
                                        // The vote given shows in the accent colour.
                                        color: vote.on ? Theme.systemBlue : Theme.primary
                                        glyphOpacity: vote.on ? 1 : 0.6
                                        name: vote.index === 0 ? qsTr("Like") : qsTr("Dislike")
                                        Accessible.checkable: true
                                        Accessible.checked: vote.on
                                        onClicked: vote.index === 0 ? result.likeResult() : result.dislikeResult() // qmllint disable unqualified
                                    }
                                }
                            }
                        }
                    }
                }
            }
            // What the strip below is: without it a new user wondered why
            // one photo gave five portraits.
            Text {
                id: stripCaption
                objectName: "variantCaption"
                visible: strip.visible
                text: qsTr("Also made from other templates: choose one to see it")
                Layout.fillWidth: true; Layout.topMargin: 8
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 13; color: Theme.secondary
            }
            // The variants: the first portrait and the others made from
            // other templates; the chosen one is the portrait.
            Flickable {
                id: strip
                objectName: "variantStrip"
                visible: result.resultPresent && result.variants.length > 0
                Layout.alignment: Qt.AlignHCenter
                // Room on each side for the focus outline.
                readonly property int inset: 4
                Layout.preferredWidth: Math.min(column.width - 2 * Theme.padding, stripRow.implicitWidth + 2 * inset)
                Layout.preferredHeight: visible ? strip.side + 8 : 0
                // Every tile in the column's width when they fit at 44 or
                // more; otherwise the strip scrolls.
                readonly property int count: result.variants.length + result.variantsPending
                readonly property real side: Math.max(44, Math.min(68, (column.width - 2 * Theme.padding - 2 * strip.inset - 8 * (strip.count - 1)) / Math.max(1, strip.count)))
                Layout.topMargin: 2
                contentWidth: stripRow.implicitWidth + 2 * inset
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Chooses the tile at `at` from the keyboard and keeps the
                // focus on it.
                function choose(at) {
                    if (at < 0 || at >= result.variants.length)
                        return
                    result.chooseVariant(result.variants[at].index)
                    const tile = variantTiles.itemAt(at)
                    if (tile) tile.forceActiveFocus()
                }
                Row {
                    id: stripRow
                    spacing: 8
                    x: strip.inset; y: 4
                    // One tile per portrait, kept while their number stays:
                    // a choice changes what they show, not the tiles (made
                    // anew, the focused one lost its focus).
                    Repeater {
                        id: variantTiles
                        model: result.variants.length
                        Rectangle {
                            id: thumb
                            required property int index
                            readonly property var modelData: index < result.variants.length ? result.variants[index] : ({}) // qmllint disable unqualified
                            objectName: "variant" + thumb.index
                            width: strip.side; height: strip.side; radius: 6 // qmllint disable unqualified
                            color: Theme.cellBackground
                            border.width: thumb.modelData.chosen ? 3 : 0
                            border.color: Theme.systemBlue
                            activeFocusOnTab: true
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: thumb.index === 0 ? qsTr("First portrait") : qsTr("Variant %1").arg(thumb.index)
                            Accessible.description: thumb.modelData.saved ? qsTr("Saved") : ""
                            Accessible.checkable: true
                            Accessible.checked: thumb.modelData.chosen
                            Accessible.onPressAction: result.chooseVariant(thumb.modelData.index) // qmllint disable unqualified
                            Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                            Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                            // Space or Enter chooses the tile; the arrows the one beside it.
                            Keys.onSpacePressed: strip.choose(thumb.index) // qmllint disable unqualified
                            Keys.onReturnPressed: strip.choose(thumb.index) // qmllint disable unqualified
                            Keys.onEnterPressed: strip.choose(thumb.index) // qmllint disable unqualified
                            Keys.onLeftPressed: strip.choose(thumb.index - 1) // qmllint disable unqualified
                            Keys.onRightPressed: strip.choose(thumb.index + 1) // qmllint disable unqualified
                            Image {
                                anchors.fill: parent; anchors.margins: 3
                                source: thumb.modelData.source
                                sourceSize.width: 136
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            // A portrait already saved: a tick in its corner.
                            Rectangle {
                                objectName: "savedMark" + thumb.index
                                visible: thumb.modelData.saved === true
                                anchors.right: parent.right; anchors.bottom: parent.bottom
                                anchors.margins: 5
                                width: 18; height: 18; radius: 9
                                color: Theme.background
                                Symbol { anchors.centerIn: parent; name: "checkCircle"; size: 18; color: Theme.systemBlue }
                            }
                            FocusRing {}
                            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: result.chooseVariant(thumb.modelData.index) } // qmllint disable unqualified
                        }
                    }
                    // The variants still being made.
                    Repeater {
                        model: result.variantsPending
                        Rectangle {
                            width: strip.side; height: strip.side; radius: 6 // qmllint disable unqualified
                            color: Theme.cellBackground
                            DotsIndicator { anchors.centerIn: parent; running: true; opacity: 0.6 }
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
            // Another portrait of the same photo, from another template.
            FilledButton {
                id: tryAnotherButton
                objectName: "tryAnotherButton"
                visible: result.canTryAnother
                Layout.fillWidth: true; Layout.topMargin: 4
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                symbol: "another"
                text: qsTr("Try another")
                fill: Theme.cellBackground
                foreground: Theme.primary
                outline: Theme.secondary
                onClicked: result.tryAnother()
            }
            // The hosted service's wait: the patience hint and the time so
            // far. The on-device engine answers within seconds: the dots in
            // the button are all it needs.
            Text {
                objectName: "patienceHint"
                visible: result.showLoadingIndicator && !result.onDevice
                text: qsTr("Please be patient; it may take about 200 seconds, but during high traffic, it might take longer than expected.")
                Layout.fillWidth: true; Layout.topMargin: 16
                Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                font.pixelSize: 14; color: Theme.secondary
            }
            Text {
                objectName: "elapsedText"
                visible: result.showLoadingIndicator && !result.onDevice
                text: result.elapsedText
                Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 16
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14; color: Theme.secondary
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
        onClosed: result.showReviewToFirstTimeDownload = false
        onPrimary: result.reviewAccepted()
    }
    AlertBox {
        id: rateFailedAlert
        objectName: "rateFailedAlert"
        shown: result.showRateFailed
        title: qsTr("The store page did not open")
        message: qsTr("No program on this computer opened the store page. Thank you all the same!")
        onClosed: result.showRateFailed = false
    }
    AlreadySavedAlert {
        id: alreadySavedAlert
        objectName: "alreadySavedAlert"
        shown: result.showAlreadySaved
        message: result.alreadySavedMessage
        onClosed: result.showAlreadySaved = false
        onPrimary: result.saveCopy()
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
    FloatBottomImageSaved { id: saved; objectName: "savedState"; services: Services; url: result.resultURL }
    BottomPopup {
        id: savedPopup
        objectName: "savedPopup"
        shown: result.showFloatBottomImageSaveAlert
        // A notice that the folder could not be opened stays until closed.
        autoCloseMs: saved.notice !== "" ? 0 : saved.autoCloseMs
        closesOnOutsideTap: saved.closesOnOutsideTap
        backdropOpacity: saved.backdropOpacity
        onClosed: result.showFloatBottomImageSaveAlert = false
        onShownChanged: if (shown) saved.clearNotice()
        SavedCard { width: parent.width; state_: saved }
    }
}
