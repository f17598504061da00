import QtQuick
import Vorlex.Platform.Quick

// A titled group whose content shows below its header while expanded; a click on the header
// turns the chevron and opens or closes it.
Column {
    id: root

    property string title
    property bool expanded: false
    default property alias content: body.data

    spacing: 6

    KitButton {
        objectName: "disclosureHeader"
        width: root.width
        height: Math.max(chevron.height, heading.implicitHeight) + 4
        onClicked: root.expanded = !root.expanded

        Symbol {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            pixelSize: 10
            tint: Qt.rgba(1, 1, 1, 0.6)
            rotation: KitControlsLook.disclosureRotation(root.expanded)
            Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
        UiText {
            id: heading
            objectName: "disclosureTitle"
            x: chevron.width + 6
            width: parent.width - x
            widthGiven: true
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            size: 11.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
            elide: Text.ElideRight
        }
    }
    Column {
        id: body
        objectName: "disclosureContent"
        x: 16
        width: root.width - 16
        spacing: 6
        visible: root.expanded
    }
}
