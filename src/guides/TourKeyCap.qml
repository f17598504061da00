import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// A key of the practice pages, which dips and lights up while its key is held and springs
// back when it is let go.
Item {
    id: root

    property string symbol
    property string label
    property bool pressed: false

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8

    Rectangle {
        id: cap
        objectName: "tourKeyCap"
        width: root.width
        height: root.height
        y: TourLook.capDrop(root.pressed)
        radius: 6
        color: TourLook.capFill(root.pressed)
        border.width: 1
        border.color: TourLook.capBorder(root.pressed)
        scale: TourLook.capScale(root.pressed)

        Behavior on y { NumberAnimation { duration: TourLook.capSpringDuration; easing: TourLook.capSpring } }
        Behavior on scale { NumberAnimation { duration: TourLook.capSpringDuration; easing: TourLook.capSpring } }
        Behavior on color { ColorAnimation { duration: TourLook.capSpringDuration; easing: TourLook.capSpring } }
        Behavior on border.color { ColorAnimation { duration: TourLook.capSpringDuration; easing: TourLook.capSpring } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            UiText {
                objectName: "tourKeyCapSymbol"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.symbol.length > 0
                text: root.symbol
                size: 11
                weight: Font.DemiBold
                color: label.color
            }
            UiText {
                id: label
                objectName: "tourKeyCapLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                family: Typography.monoFamily
                size: 11
                weight: Font.Medium
                color: TourLook.capInk(root.pressed)
                Behavior on color { ColorAnimation { duration: TourLook.capSpringDuration; easing: TourLook.capSpring } }
            }
        }
    }
}
