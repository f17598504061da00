import QtQuick

// The island's hover change: an ease-out of 0.12 s.
NumberAnimation {
    duration: 120
    easing.type: Easing.OutQuad
}
