import QtQuick
import QtQuick.Layouts
import Vorlex.Guides
import Vorlex.Platform.Quick

// One permission: its icon, name and why, and a check mark once granted, else Grant.
Appear {
    id: root

    // {symbol, titleKey, detailKey, granted, delay, iconInk, tileFill, grantOpacity}.
    required property var row
    required property int index
    required property OnboardingView view
    property real rowWidth: 0

    objectName: "tourPermissionRow"
    delay: root.row.delay

    RowLayout {
        width: root.rowWidth
        spacing: 9

        Rectangle {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            radius: 6
            color: root.row.tileFill
            Behavior on color { ColorAnimation { duration: TourLook.rowSpringDuration; easing: TourLook.rowSpring } }
            Symbol {
                anchors.centerIn: parent
                symbol: root.row.symbol
                tint: root.row.iconInk
                pixelSize: 12
            }
        }
        Column {
            id: texts
            Layout.fillWidth: true
            spacing: 1
            UiText {
                objectName: "tourPermissionTitle"
                text: Texts.string(root.row.titleKey, Texts.language)
                size: 12
                weight: Font.Medium
            }
            UiText {
                objectName: "tourPermissionDetail"
                width: Math.min(Math.ceil(implicitWidth), texts.width)
                height: implicitHeight
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: Texts.string(root.row.detailKey, Texts.language)
                size: 10
                color: TourLook.white(0.5)
            }
        }
        Item {
            Layout.preferredWidth: Math.max(grant.implicitWidth, 16)
            Layout.preferredHeight: grant.implicitHeight
            // At least 8 between the texts and the mark, beside the spacing on both sides.
            Layout.leftMargin: 8 + 9

            Symbol {
                objectName: "tourPermissionGranted"
                anchors.centerIn: parent
                symbol: "checkmark.circle.fill"
                tint: TourLook.green
                pixelSize: 14
                opacity: root.row.granted ? 1 : 0
                scale: root.row.granted ? 1 : 0.00001
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: TourLook.rowSpringDuration; easing: TourLook.rowSpring } }
                Behavior on scale { NumberAnimation { duration: TourLook.rowSpringDuration; easing: TourLook.rowSpring } }
            }
            KitButton {
                id: grant
                objectName: "tourGrant"
                anchors.centerIn: parent
                visible: !root.row.granted
                opacity: root.row.grantOpacity
                implicitWidth: grantText.implicitWidth + 16
                implicitHeight: 20
                onClicked: root.view.grant(root.index)

                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: TourLook.grantFill(grant.hovering)
                    border.width: 0.5
                    border.color: TourLook.white(0.12)
                }
                UiText {
                    id: grantText
                    anchors.centerIn: parent
                    text: Texts.string("common.grant", Texts.language)
                    size: 11
                    weight: Font.Medium
                    color: TourLook.white(0.9)
                }
            }
        }
    }
}
