import QtQuick
import Vorlex.Guides

// A practice page's status area: a badge, the live wave, or nothing (no space either).
Item {
    id: root

    // {kind, symbol, tint, fill, text}.
    required property var status
    required property OnboardingView view
    property real maximumWidth: 300

    readonly property int kind: root.status.kind
    visible: root.kind !== OnboardingView.StatusKind.none
    implicitWidth: root.kind === OnboardingView.StatusKind.wave ? wave.implicitWidth : badge.implicitWidth
    implicitHeight: root.kind === OnboardingView.StatusKind.wave ? wave.implicitHeight : badge.implicitHeight

    StatusBadge {
        id: badge
        objectName: "tourStatusBadge"
        anchors.centerIn: parent
        visible: root.kind === OnboardingView.StatusKind.badge
        status: root.status
        maximumWidth: root.maximumWidth
    }
    MicWave {
        id: wave
        objectName: "tourMicWave"
        anchors.centerIn: parent
        visible: root.visible && root.kind === OnboardingView.StatusKind.wave
        level: root.view.level
        tint: TourLook.green
    }
}
