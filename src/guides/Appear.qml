import QtQuick
import Vorlex.Guides

// Fades its content in and lifts it into place once, delay seconds after it was made; it is
// never hidden again, so a redraw does not replay it and only a new page starts hidden.
Item {
    id: root

    property real delay: 0
    property bool shown: false

    implicitWidth: root.childrenRect.width
    implicitHeight: root.childrenRect.height
    opacity: root.shown ? 1 : 0
    transform: Translate {
        y: root.shown ? 0 : TourLook.appearRise
        Behavior on y { NumberAnimation { duration: TourLook.appearDuration; easing: TourLook.appearEasing } }
    }
    Behavior on opacity { NumberAnimation { duration: TourLook.appearDuration; easing: TourLook.appearEasing } }

    SequentialAnimation {
        running: true
        PauseAnimation { duration: root.delay * 1000 }
        PropertyAction { target: root; property: "shown"; value: true }
    }
}
