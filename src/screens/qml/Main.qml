import QtQuick
import QtQuick.Window

// The app's one window, phone-sized by default, showing the home screen.
// The palette follows the theme so that the stock controls (the gender menu,
// the file chooser's fallback) are drawn light on dark like the rest.
Window {
    id: window
    width: 390
    height: 844
    minimumWidth: 360
    minimumHeight: 600
    visible: true
    title: qsTr("AI Vornel")
    color: Theme.background
    palette {
        window: Theme.background
        windowText: Theme.primary
        base: Theme.cellBackground
        alternateBase: Theme.background
        text: Theme.primary
        button: Theme.cellBackground
        buttonText: Theme.primary
        brightText: Theme.primary
        highlight: Theme.systemBlue
        highlightedText: "white"
        light: Theme.dark ? "#3a3a40" : "#ffffff"
        midlight: Theme.dark ? "#303036" : "#f0f0f0"
        mid: Theme.dark ? "#202024" : "#c8c8c8"
        dark: Theme.dark ? "#0c0c0e" : "#a0a0a0"
        shadow: "black"
        placeholderText: Theme.secondary
        toolTipBase: Theme.cellBackground
        toolTipText: Theme.primary
        link: Theme.systemBlue
    }
    // The kept portraits, handed in by the app.
    property var portraits: null
    HomeScreen { anchors.fill: parent; focus: true; portraits: window.portraits }
}
