pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vorlex.Guides
import Vorlex.Platform.Quick

// The first-run tour in the island: the step's page over the footer with Back, the progress
// dots, Skip and Next or Finish. A change of step slides the new page in from the side the
// move goes to while the old one leaves to the other.
Item {
    id: root
    objectName: "onboardingPage"

    required property OnboardingView view
    property TourPage current: null
    property TourPage leaving: null

    implicitHeight: frame.implicitHeight + 10 + 14

    readonly property int step: root.view.step

    Component.onCompleted: root.turn()
    onStepChanged: root.turn()

    function turn(): void {
        const old = root.current;
        if (old && old.step === root.view.step)
            return;
        if (old) {
            old.leave(root.view.exitX);
            root.leaving = old;
        }
        const page = pageComponent.createObject(pageArea, { step: root.view.step });
        page.enter(old ? root.view.enterX : 0);
        root.current = page;
    }

    Component {
        id: pageComponent
        TourPage {
            objectName: "tourPage"
            view: root.view
            width: pageArea.width
        }
    }

    Column {
        id: frame
        x: 20
        y: 10
        width: root.width - 40
        spacing: 14

        Item {
            id: pageArea
            objectName: "tourPageArea"
            width: frame.width
            // Both pages while one turns, as tall as the taller.
            implicitHeight: Math.max(root.current ? root.current.implicitHeight : 0,
                                     root.leaving ? root.leaving.implicitHeight : 0)
            height: implicitHeight
        }

        RowLayout {
            objectName: "tourFooter"
            width: frame.width
            spacing: 10

            KitButton {
                objectName: "tourBack"
                visible: root.view.backShown
                implicitWidth: backText.implicitWidth
                implicitHeight: backText.implicitHeight
                onClicked: root.view.goBack()
                UiText {
                    id: backText
                    text: root.view.backText
                    size: 11
                    weight: Font.Medium
                    color: TourLook.white(0.55)
                }
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "tourDots"
                spacing: 5
                Repeater {
                    model: 5
                    Rectangle {
                        required property int index
                        readonly property var dot: root.view.dots[index]
                        objectName: "tourDot"
                        width: dot.width
                        height: 5
                        radius: 2.5
                        color: "white"
                        opacity: dot.opacity
                        Behavior on width { NumberAnimation { duration: TourLook.dotsSpringDuration; easing: TourLook.dotsSpring } }
                        Behavior on opacity { NumberAnimation { duration: TourLook.dotsSpringDuration; easing: TourLook.dotsSpring } }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "tourSkip"
                visible: root.view.skipShown
                implicitWidth: skipText.implicitWidth
                implicitHeight: skipText.implicitHeight
                onClicked: root.view.advance()
                UiText {
                    id: skipText
                    text: root.view.skipText
                    size: 11
                    weight: Font.Medium
                    color: TourLook.white(0.55)
                }
            }
            KitButton {
                id: next
                objectName: "tourNext"
                enabled: root.view.stepComplete
                implicitWidth: nextText.implicitWidth + 36
                implicitHeight: nextText.implicitHeight + 12
                scale: root.view.nextScale
                onClicked: root.view.nextTapped()
                Behavior on scale { NumberAnimation { duration: TourLook.nextSpringDuration; easing: TourLook.nextSpring } }

                Rectangle {
                    objectName: "tourNextFill"
                    anchors.fill: parent
                    radius: height / 2
                    color: root.view.nextFill
                    Behavior on color { ColorAnimation { duration: TourLook.nextSpringDuration; easing: TourLook.nextSpring } }
                }
                UiText {
                    id: nextText
                    objectName: "tourNextText"
                    anchors.centerIn: parent
                    text: root.view.nextText
                    size: 12
                    weight: Font.DemiBold
                    color: root.view.nextInk
                    Behavior on color { ColorAnimation { duration: TourLook.nextSpringDuration; easing: TourLook.nextSpring } }
                }
            }
        }
    }
}
