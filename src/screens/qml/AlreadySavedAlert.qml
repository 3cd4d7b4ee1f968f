import QtQuick

// A second download of the same portrait asks first, on the result page and
// in My portraits alike: "Save a copy" or "Cancel", and Enter saves no
// second copy. The page gives the message (where the first copy went).
AlertBox {
    title: qsTr("Already saved")
    primaryText: qsTr("Save a copy")
    secondaryText: qsTr("Cancel")
    defaultIndex: 1
}
