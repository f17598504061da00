pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides

// The live input level as five bars that swing on the wave's own time; they redraw only
// while the wave is on screen.
Item {
    id: root

    property real level: 0
    property color tint: TourLook.green

    implicitWidth: bars.implicitWidth
    implicitHeight: 18

    MicWaveTimeline {
        id: timeline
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
