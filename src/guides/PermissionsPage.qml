pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The permissions page: the title with the count of the three that the tour needs, then the
// four permissions, fading in one after another.
Column {
    id: root

    required property OnboardingView view

    spacing: root.view.pageSpacing(2)

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        PageHeader {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "lock.shield"
            title: Texts.string("onboarding.permissions.title", Texts.language)
        }
        Rectangle {
            objectName: "tourPermissionCounter"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: counter.implicitWidth + 12
            implicitHeight: counter.implicitHeight + 4
            radius: height / 2
            color: root.view.counterFill
            Behavior on color { ColorAnimation { duration: TourLook.counterSpringDuration; easing: TourLook.counterSpring } }
            UiText {
                id: counter
                objectName: "tourPermissionCounterText"
                anchors.centerIn: parent
                text: root.view.counterText
                size: 11
                weight: Font.DemiBold
                color: root.view.counterInk
                Behavior on color { ColorAnimation { duration: TourLook.counterSpringDuration; easing: TourLook.counterSpring } }
            }
        }
    }
    Column {
        width: parent.width
        spacing: 8
        // By index, so a new state updates the rows in place instead of making them anew.
        Repeater {
            model: 4
            PermissionRow {
                row: root.view.permissionRows[index]
                view: root.view
                rowWidth: root.width
            }
        }
    }
}
