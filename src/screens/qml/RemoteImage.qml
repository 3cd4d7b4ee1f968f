import QtQuick

// The portrait, from the private copy the page fetched within its bounds
// and checked (ResultView.portraitSource), animated formats playing, no
// placeholder of its own.
AnimatedImage {
    fillMode: Image.PreserveAspectFit
    asynchronous: true
    cache: true
    playing: status === AnimatedImage.Ready
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Your portrait")
}
