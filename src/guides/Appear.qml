import QtQuick
import Vorlex.Guides

// Fades its content in and lifts it into place once, delay seconds after it was made; it is
// never hidden again, so a redraw does not replay it and only a new page starts hidden.
Item {
    id: root

    property real delay: 0
    property bool shown: false
    // The wait, as an animation of its own: while only pauses run, Qt's animation timer
    // waits on the wall clock instead of the frames.
    property real waited: 0

    implicitWidth: root.childrenRect.width
    implicitHeight: root.childrenRect.height
    opacity: root.shown ? 1 : 0
    // Faded as one picture, as the page is while it turns (see TourPage).
    layer.enabled: root.opacity > 0 && root.opacity < 1
    transform: Translate {
        y: root.shown ? 0 : TourLook.appearRise
        Behavior on y { NumberAnimation { duration: TourLook.appearDuration; easing: TourLook.appearEasing } }
    }
    Behavior on opacity { NumberAnimation { duration: TourLook.appearDuration; easing: TourLook.appearEasing } }

    Component.onCompleted: reveal.start()

    SequentialAnimation {
        id: reveal
        NumberAnimation { target: root; property: "waited"; from: 0; to: 1; duration: root.delay * 1000 }
        PropertyAction { target: root; property: "shown"; value: true }
    }
}
