pragma Singleton
import QtQuick
import Vornel

// Colours, fonts and icons shared by every screen. The colour assets
// "background" and "cell_background" have a light and a dark variant,
// chosen by the window style that applyAppearance sets.
QtObject {
    readonly property bool dark: WindowStyle.dark
    // Whether transitions animate (off in tests: every one ends at once).
    readonly property bool animated: Motion.enabled
    readonly property color background: dark ? "#111114" : "#f4f3ef"
    readonly property color cellBackground: dark ? "#26262b" : "#ffffff"
    // The platform's plain page colour, behind pushed pages.
    readonly property color systemBackground: dark ? "#000000" : "#ffffff"
    readonly property color primary: dark ? "#ffffff" : "#111111"
    readonly property color secondary: dark ? "#a0a0a8" : "#6b6b70"
    readonly property color systemBlue: dark ? "#0a84ff" : "#007aff"
    // Grey controls (the gear, the close buttons) keep 3:1 or more on the background.
    readonly property color systemGray: dark ? "#8e8e93" : "#6b6b70"
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.33)
    // The keyboard focus outline, shown once the keyboard has moved the
    // focus (Tab or Shift+Tab), not for a focus a click or a screen set.
    readonly property color focus: dark ? "#64d2ff" : "#0040dd"
    property bool focusVisible: false
    readonly property int padding: 16
    // The widest a screen's column grows on a large window; wider windows
    // centre it, as a phone layout is shown on a tablet.
    readonly property int contentWidth: 560

    // Scrolls a long page (`view`, a Flickable) by the keys a desktop page
    // answers: the arrows up and down by a line, Page Up and Page Down by a
    // window less a line, Home and End to its ends. Returns whether `key`
    // was one of them.
    function scrollByKey(view: Flickable, key: int): bool {
        const line = 40
        const end = Math.max(0, view.contentHeight - view.height)
        let to
        switch (key) {
        case Qt.Key_Up: to = view.contentY - line; break
        case Qt.Key_Down: to = view.contentY + line; break
        case Qt.Key_PageUp: to = view.contentY - Math.max(line, view.height - line); break
        case Qt.Key_PageDown: to = view.contentY + Math.max(line, view.height - line); break
        case Qt.Key_Home: to = 0; break
        case Qt.Key_End: to = end; break
        default: return false
        }
        view.contentY = Math.min(end, Math.max(0, to))
        return true
    }

    readonly property string rounded: roundedFont.name
    readonly property string icons: iconFont.name
    property FontLoader roundedFont: FontLoader { source: "qrc:/fonts/Quicksand-Medium.ttf" }
    property FontLoader roundedBold: FontLoader { source: "qrc:/fonts/Quicksand-Bold.ttf" }
    property FontLoader iconFont: FontLoader { source: "qrc:/fonts/materialdesignicons-webfont.ttf" }

    // The symbols the screens name, as glyphs of Debian's Material Design
    // Icons font (version 1.6: code points U+F001 to U+F6xx).
    readonly property var symbols: ({
        "settings": "\uF493",
        "photo": "\uF2E9",
        "close": "\uF156",
        "closeCircle": "\uF159",
        "checkCircle": "\uF5E0",
        "thumbUp": "\uF513",
        "thumbDown": "\uF511",
        "portraits": "\uF2F9",
        "another": "\uF450",
        "download": "\uF1DA",
        "delete": "\uF1C0",
        "folder": "\uF24B",
        "back": "\uF141"
    })
}
