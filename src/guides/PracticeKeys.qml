pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The two key caps of a practice page with a "+" between them.
Row {
    id: root

    // Two of {symbol, label, pressed}.
    required property var keys

    spacing: 6

    TourKeyCap {
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.keys[0].symbol
        label: root.keys[0].label
        pressed: root.keys[0].pressed
    }
    UiText {
        anchors.verticalCenter: parent.verticalCenter
        text: "+"
        size: 11
        weight: Font.Medium
        color: TourLook.white(0.4)
    }
    TourKeyCap {
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.keys[1].symbol
        label: root.keys[1].label
        pressed: root.keys[1].pressed
    }
}
