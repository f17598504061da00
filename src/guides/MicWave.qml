pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The live input level as five bars that swing on the clock's time; they redraw at most 30
// times a second and only while the wave is on screen.
Item {
    id: root

    property real level: 0
    property color tint: TourLook.green

    implicitWidth: bars.implicitWidth
    implicitHeight: 18

    FrameClock {
        id: timeline
        interval: TourLook.waveInterval
        running: root.visible
    }

    Row {
        id: bars
        anchors.centerIn: parent
        spacing: 3

        Repeater {
            model: 5
            Rectangle {
                required property int index
                objectName: "micWaveBar"
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: TourLook.waveHeight(root.level, timeline.seconds, index)
                radius: 1.5
                color: root.tint
            }
        }
    }
}
