import QtQuick
import Vorlex.Guides

// One step's page inside the tour's frame. A new page slides in from enterX while it fades
// in; a replaced one slides out to its exitX while it fades out, and then goes.
Item {
    id: root

    required property OnboardingView view
    required property int step
    property real shift: 0

    implicitHeight: loader.implicitHeight
    x: root.shift
    // Drawn once into a layer while it slides and fades: the software renderer draws text under
    // an opacity below 1 glyph by glyph, which at scale 2 took a whole frame and more.
    layer.enabled: entering.running || leaving.running

    // From where it comes in; 0 for the tour's first page, which is simply there.
    function enter(from: real): void {
        if (from === 0)
            return;
        root.shift = from;
        root.opacity = 0;
        entering.start();
    }
    function leave(to: real): void {
        entering.stop();
        leaving.to = to;
        leaving.start();
    }

    ParallelAnimation {
        id: entering
        NumberAnimation { target: root; property: "shift"; to: 0; duration: TourLook.frameSpringDuration; easing: TourLook.frameSpring }
        NumberAnimation { target: root; property: "opacity"; to: 1; duration: TourLook.frameSpringDuration; easing: TourLook.frameSpring }
    }
    SequentialAnimation {
        id: leaving
        property real to: 0
        ParallelAnimation {
            NumberAnimation { target: root; property: "shift"; to: leaving.to; duration: TourLook.frameSpringDuration; easing: TourLook.frameSpring }
            NumberAnimation { target: root; property: "opacity"; to: 0; duration: TourLook.frameSpringDuration; easing: TourLook.frameSpring }
        }
        ScriptAction { script: root.destroy() }
    }

    // Made once with the page's step; a page never changes its step.
    Loader {
        id: loader
        width: root.width
        Component.onCompleted: loader.setSource(root.view.pageSource(root.step), { view: root.view })
    }
}
