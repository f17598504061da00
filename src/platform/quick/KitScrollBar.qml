import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick

// The island's overlay scroller: a thin light bar over the trailing edge of a scroll area,
// shown while the area scrolls and once when its content first outgrows it (`always`: the whole
// time it overflows). Attach it as a Flickable's ScrollBar.vertical; the window's count of
// styled areas includes it.
ScrollBar {
    id: bar

    property bool always: false
    readonly property bool shown: scroller.shown

    policy: ScrollBar.AlwaysOn
    minimumSize: scroller.minimumFraction
    padding: 2
    visible: scroller.overflows
    opacity: scroller.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    contentItem: Rectangle {
        implicitWidth: 5
        implicitHeight: 5
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.45)
    }
    background: Item {}

    OverlayScroller {
        id: scroller
        area: bar
        visibleFraction: bar.size
        active: bar.active
        always: bar.always
        trackLength: bar.height - bar.topPadding - bar.bottomPadding
    }
}
