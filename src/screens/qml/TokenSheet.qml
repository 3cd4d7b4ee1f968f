import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vornel

// "Service token": a masked field, "Paste", "Save" and "Remove", and the
// verdict of the last action. Escape closes it like its close button; Enter
// in the field saves.
Rectangle {
    id: screen
    objectName: "tokenSheet"
    property alias tokenNeeded: sheet.tokenNeeded
    property alias state_: sheet
    signal closeRequested()
    color: Theme.background
    function escapeKey() { sheet.close(); return true }
    function enterKey() { if (field.text === "" || sheet.busy) return false; sheet.save(field.text); return true }
    onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()

    TokenSheetView {
        id: sheet
        objectName: "tokenSheetView"
        services: Services
        onDismissRequested: screen.closeRequested()
        // A saved token is not shown again, not even masked.
        onVerdictChanged: if (sheet.phase === TokenSheetView.Done) field.clear()
    }

    Item {
        id: bar
        width: parent.width; height: 44
        IconButton {
            objectName: "tokenSheetClose"
            symbol: "close"; x: 12; size: 17
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.systemGray
            name: qsTr("Close")
            onClicked: sheet.close()
        }
        Text { anchors.centerIn: parent; text: qsTr("Service token"); font.pixelSize: 17; font.bold: true; color: Theme.primary }
    }

    ColumnLayout {
        anchors.top: bar.bottom
        width: Math.min(parent.width, Theme.contentWidth) - 2 * Theme.padding
        x: (parent.width - width) / 2
        anchors.topMargin: Theme.padding
        spacing: 12
        Text {
            objectName: "tokenNeededText"
            visible: sheet.tokenNeeded
            text: sheet.neededMessage
            Layout.fillWidth: true; wrapMode: Text.Wrap
            font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primary
        }
        Text {
            objectName: "tokenHelp"
            text: qsTr("The hosted face-swap model runs on the Replicate prediction service; its token comes from your account's API tokens page.")
            Layout.fillWidth: true; wrapMode: Text.Wrap
            font.pixelSize: 15; color: Theme.secondary
        }
        Text {
            objectName: "tokenStatus"
            text: sheet.status
            Layout.fillWidth: true; wrapMode: Text.Wrap
            font.pixelSize: 15; color: Theme.secondary
        }
        TextField {
            id: field
            objectName: "tokenField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            placeholderText: qsTr("Paste your token here")
            font.pixelSize: 17
            color: Theme.primary
            placeholderTextColor: Theme.secondary
            leftPadding: 12; rightPadding: 12
            background: Rectangle {
                implicitHeight: 44
                radius: 8
                color: Theme.cellBackground
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.systemBlue : Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.3)
            }
            enabled: !sheet.busy
            Accessible.name: qsTr("Service token")
            onAccepted: sheet.save(text)
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            FilledButton {
                objectName: "tokenPaste"
                Layout.fillWidth: true
                text: qsTr("Paste")
                fill: Theme.cellBackground; foreground: Theme.systemBlue
                onClicked: { field.clear(); field.paste(); field.forceActiveFocus() }
            }
            FilledButton {
                objectName: "tokenSave"
                Layout.fillWidth: true
                text: qsTr("Save")
                busy: sheet.busy
                onClicked: sheet.save(field.text)
            }
            FilledButton {
                objectName: "tokenRemove"
                Layout.fillWidth: true
                text: qsTr("Remove")
                visible: sheet.hasStoredToken
                fill: Theme.cellBackground; foreground: "#ff3b30"
                onClicked: sheet.remove()
            }
        }
        Text {
            objectName: "tokenVerdict"
            text: sheet.verdict
            visible: text !== ""
            Layout.fillWidth: true; wrapMode: Text.Wrap
            font.pixelSize: 15
            color: sheet.phase === TokenSheetView.Done ? "#34c759"
                 : sheet.phase === TokenSheetView.Failed ? "#ff3b30" : Theme.secondary
        }
    }
}
