pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Controls

// A voice's disc, inscribed in the frame its strip gives it: a gradient from the seed's hue
// to a near-white tint of the next hue, or grey with sparkles for the automatic choice, with
// a faint rim and a soft shadow below.
Item {
    id: root
    objectName: "voiceOrb"

    property string seed
    property bool isAutomatic: false
    readonly property real diameter: Math.min(root.width, root.height)

    implicitWidth: 44
    implicitHeight: 44

    // The shadow, black at 0.35 in all, falling 3 down and fading out over about 6.
    Repeater {
        model: 3
        delegate: Rectangle {
            id: ring
            required property int index
            width: root.diameter + 2 * (ring.index + 1)
            height: ring.width
            radius: ring.width / 2
            x: (root.width - ring.width) / 2
            y: (root.height - ring.height) / 2 + 3
            color: Qt.rgba(0, 0, 0, 0.35 / 3)
        }
    }
    Rectangle {
        objectName: "voiceOrbDisc"
        width: root.diameter
        height: root.diameter
        anchors.centerIn: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: SettingsControlsLook.orbTop(root.seed, root.isAutomatic) }
            GradientStop { position: 1; color: SettingsControlsLook.orbBottom(root.seed, root.isAutomatic) }
        }
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }
    Symbol {
        anchors.centerIn: parent
        visible: root.isAutomatic
        symbol: "sparkles"
        pixelSize: 22
        tint: Qt.rgba(1, 1, 1, 0.75)
    }
}
