import QtQuick
import Vorlex.Platform.Quick

// A text of the meeting page the user can select and copy, at a design size, halves included
// (drawn at twice the size and scaled down, as UiText does). It wraps unless told otherwise.
Item {
    id: root

    property alias text: edit.text
    property alias color: edit.color
    property alias wrapMode: edit.wrapMode
    property real size: 11.5
    property string family: Typography.family
    property int weight: Font.Normal
    property real topPadding: 0
    readonly property real scaling: Typography.scaling(root.size)

    implicitWidth: edit.implicitWidth * root.scaling
    implicitHeight: edit.implicitHeight * root.scaling

    TextEdit {
        id: edit
        objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
        width: root.width / root.scaling
        scale: root.scaling
        transformOrigin: Item.TopLeft
        topPadding: root.topPadding / root.scaling
        readOnly: true
        selectByMouse: true
        // Selecting takes no keyboard focus away from the island's controls.
        activeFocusOnPress: false
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        horizontalAlignment: TextEdit.AlignLeft
        color: "white"
        selectionColor: Qt.rgba(1, 1, 1, 0.3)
        font.family: root.family
        font.weight: root.weight
        font.pixelSize: Typography.pixelSize(root.size)
    }
}
