import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// "Settings": the help pages, feedback and the review page, as a list of
// sections (a heading, then rows); a new section is one more block in the
// column. Escape answers the alert, goes back from a help page opened from
// the list or closes the screen like its close button; Alt+Left or Backspace
// go back from a help page too.
Rectangle {
    id: screen
    objectName: "settingsScreen"
    signal closeRequested()
    property QtObject userSettings: null
    // Opened by F1: the help page comes first.
    property bool helpFirst: false
    // The page on top was opened by F1, not from the list: Escape closes the
    // screen from it, as the list was never seen.
    property bool helpOnly: false
    color: Theme.background
    SettingView { id: settings; objectName: "settingView"; services: Services; userSettings: screen.userSettings }
    Component.onCompleted: if (helpFirst) openHelp()
    function openHelp() {
        if (stack.depth > 1 && stack.currentItem.objectName === "everythingElsePage")
            return
        while (stack.depth > 1)
            stack.pop(null, StackView.Immediate)
        openPage(everythingElse)
        helpOnly = true
    }

    function escapeKey() {
        if (sayHello.escapeKey() || rateFailed.escapeKey())
            return true
        if (tokenCover.visible && tokenCover.escapeKey())
            return true
        if (stack.currentItem && stack.currentItem.escapeKey && stack.currentItem.escapeKey())
            return true
        if (!helpOnly && back())
            return true
        screen.closeRequested()
        return true
    }
    function enterKey() {
        if (sayHello.enterKey() || rateFailed.enterKey())
            return true
        if (tokenCover.visible)
            return tokenCover.enterKey()
        return stack.currentItem && stack.currentItem.enterKey ? stack.currentItem.enterKey() : false
    }
    function back() {
        if (stack.depth < 2)
            return false
        helpOnly = false
        stack.pop(stack.get(stack.depth - 2), Theme.animated ? StackView.PopTransition : StackView.Immediate)
        Qt.callLater(function() { stack.currentItem.forceActiveFocus() })
        return true
    }
    function openPage(component) {
        helpOnly = false
        stack.push(component, {}, Theme.animated ? StackView.PushTransition : StackView.Immediate)
        Qt.callLater(function() { stack.currentItem.forceActiveFocus() }) // qmllint disable type
    }
    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) || event.key === Qt.Key_Back
                || (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier))
            event.accepted = back()
    }

    StackView {
        id: stack
        objectName: "settingsStack"
        anchors.fill: parent
        enabled: !sayHello.shown && !rateFailed.shown && !settings.showTokenSheet
        initialItem: FocusScope {
            id: list
            // Up and Down move between the rows and buttons, as Shift+Tab
            // and Tab do; Page Up, Page Down, Home and End scroll the list.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    const from = list.Window.activeFocusItem
                    const to = from ? from.nextItemInFocusChain(event.key === Qt.Key_Down) : null
                    if (to && to !== from) {
                        Theme.focusVisible = true
                        to.forceActiveFocus()
                    }
                    event.accepted = true
                } else if (Theme.scrollByKey(scroller, event.key)) {
                    event.accepted = true
                }
            }
            Item {
                id: bar
                width: parent.width; height: 44
                IconButton {
                    objectName: "settingsClose"
                    symbol: "close"; x: 12; size: 17
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.systemGray
                    name: qsTr("Close")
                    onClicked: screen.closeRequested()
                }
                Text {
                    anchors.centerIn: parent; text: qsTr("Settings"); font.pixelSize: 17; font.bold: true; color: Theme.primary
                    Accessible.role: Accessible.Heading; Accessible.name: text
                }
            }
            Flickable {
                id: scroller
                anchors.top: bar.bottom; anchors.bottom: parent.bottom
                width: parent.width
                contentHeight: sections.implicitHeight + Theme.padding
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                ColumnLayout {
                    id: sections
                    width: Math.min(scroller.width, Theme.contentWidth)
                    x: (scroller.width - width) / 2
                    spacing: 0

                    // Help Center
                    Text { text: qsTr("Help Center"); Layout.margins: Theme.padding; font.pixelSize: 13; color: Theme.secondary; Accessible.role: Accessible.Heading; Accessible.name: text }
                    ListRow {
                        objectName: "dontLikeRow"
                        Layout.fillWidth: true
                        text: qsTr("Don't like the result"); chevron: true
                        onClicked: screen.openPage(dontLike)
                    }
                    ListRow {
                        objectName: "everythingElseRow"
                        Layout.fillWidth: true
                        text: qsTr("Everything Else"); chevron: true
                        onClicked: screen.openPage(everythingElse)
                    }
                    ListRow {
                        objectName: "sendFeedback"
                        Layout.fillWidth: true
                        text: qsTr("Send Feedback"); textColor: Theme.systemBlue; textOnly: true
                        onClicked: settings.sendFeedback()
                    }

                    // The store's review page, when the build names one.
                    Item { Layout.preferredHeight: 24; visible: settings.storePageConfigured }
                    ListRow {
                        objectName: "rateRow"
                        visible: settings.storePageConfigured
                        Layout.fillWidth: true
                        text: qsTr("Rate AI Vornel"); textColor: Theme.systemBlue
                        onClicked: settings.rateApp()
                    }

                    // Light, dark, or as the desktop is.
                    Item { Layout.preferredHeight: 24 }
                    Rectangle {
                        id: appearanceRow
                        Layout.fillWidth: true
                        implicitHeight: 52
                        color: Theme.cellBackground
                        Text {
                            x: Theme.padding; anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Appearance"); font.pixelSize: 17; color: Theme.primary
                        }
                        Row {
                            anchors.right: parent.right; anchors.rightMargin: Theme.padding - 4
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Repeater {
                                model: [{ name: "System", label: qsTr("System") },
                                        { name: "Light", label: qsTr("Light") },
                                        { name: "Dark", label: qsTr("Dark") }]
                                Rectangle {
                                    id: choice
                                    required property var modelData
                                    readonly property bool chosen: settings.appearance === choice.modelData.name // qmllint disable unqualified
                                    objectName: "appearance" + choice.modelData.name
                                    width: choiceLabel.implicitWidth + 20; height: 34
                                    radius: 8
                                    color: choice.chosen ? Theme.systemBlue : "transparent"
                                    border.width: choice.chosen ? 0 : 1
                                    border.color: Theme.secondary
                                    activeFocusOnTab: true
                                    Accessible.role: Accessible.RadioButton
                                    Accessible.name: choiceLabel.text
                                    Accessible.checkable: true
                                    Accessible.checked: choice.chosen
                                    Accessible.focusable: true
                                    Accessible.onPressAction: settings.chooseAppearance(choice.modelData.name) // qmllint disable unqualified
                                    Keys.onTabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                                    Keys.onBacktabPressed: (event) => { Theme.focusVisible = true; event.accepted = false }
                                    Keys.onSpacePressed: settings.chooseAppearance(choice.modelData.name) // qmllint disable unqualified
                                    Keys.onReturnPressed: settings.chooseAppearance(choice.modelData.name) // qmllint disable unqualified
                                    Text {
                                        id: choiceLabel
                                        anchors.centerIn: parent
                                        text: choice.modelData.label
                                        font.pixelSize: 15
                                        color: choice.chosen ? "white" : Theme.primary
                                    }
                                    FocusRing {}
                                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: settings.chooseAppearance(choice.modelData.name) } // qmllint disable unqualified
                                }
                            }
                        }
                    }

                    // The service token, and which engine makes the portraits.
                    Item { Layout.preferredHeight: 24 }
                    ServiceTokenRow { id: tokenRow; services: Services }
                    ListRow {
                        objectName: "serviceTokenRow"
                        Layout.fillWidth: true
                        text: qsTr("Service token"); detail: tokenRow.summary; chevron: true
                        onClicked: settings.serviceTokenTapped()
                    }
                    Text {
                        objectName: "engineSummary"
                        text: tokenRow.engineSummary
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding; Layout.topMargin: 8
                        wrapMode: Text.Wrap
                        font.pixelSize: 13; color: Theme.secondary
                    }

                    // Where the template portraits come from.
                    Text {
                        objectName: "templateCredits"
                        text: qsTr("Template portraits: the inter-faces avatar collection (CC0\u00a01.0) and photos from Pexels, Unsplash and Visualhunt.")
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.padding; Layout.rightMargin: Theme.padding; Layout.topMargin: 24
                        wrapMode: Text.Wrap
                        font.pixelSize: 13; color: Theme.secondary
                    }
                }
            }
        }
    }
    Component { id: dontLike; HelpPageScreen { objectName: "dontLikePage"; page: DontLikeResultView { services: Services } // qmllint disable
            onBack: screen.back() } } // qmllint disable unqualified
    Component { id: everythingElse; HelpPageScreen { objectName: "everythingElsePage"; page: EverythingElseView { services: Services } // qmllint disable
            onBack: screen.back() } } // qmllint disable unqualified

    Cover {
        id: tokenCover
        objectName: "settingsTokenCover"
        shown: settings.showTokenSheet
        sourceComponent: TokenSheet { onCloseRequested: Qt.callLater(function() { settings.showTokenSheet = false }) } // qmllint disable type
    }

    AlertBox {
        id: rateFailed
        objectName: "rateFailedAlert"
        shown: settings.showRateFailed
        title: qsTr("The store page did not open")
        message: qsTr("No program on this computer opened the store page. Thank you all the same!")
        onClosed: settings.showRateFailed = false
    }
    AlertBox {
        id: sayHello
        objectName: "sayHelloAlert"
        shown: settings.showMessageAlert
        title: qsTr("Say Hello!")
        message: settings.alertMessage
        primaryText: qsTr("Got it!")
        onClosed: settings.showMessageAlert = false
    }
}
