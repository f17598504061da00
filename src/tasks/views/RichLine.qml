import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// Selectable text of a result or the detail page at a design size, halves included (drawn at
// twice the size and scaled down, as UiText does). Rich text opens its http, https and mailto
// links.
Item {
    id: root

    property alias text: edit.text
    property alias color: edit.color
    property alias textFormat: edit.textFormat
    property alias horizontalAlignment: edit.horizontalAlignment
    property real size: 11
    property string family: Typography.family
    property int weight: Font.Normal
    readonly property real scaling: Typography.scaling(root.size)

    implicitHeight: edit.implicitHeight * root.scaling

    TextEdit {
        id: edit
        objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
        width: root.width / root.scaling
        scale: root.scaling
        transformOrigin: Item.TopLeft
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        // The leading edge, mirrored with the layout.
        horizontalAlignment: TextEdit.AlignLeft
        color: "white"
        selectionColor: Qt.rgba(1, 1, 1, 0.3)
        font.family: root.family
        font.weight: root.weight
        font.pixelSize: Typography.pixelSize(root.size)
        onLinkActivated: link => TasksLook.openLink(link)
    }
}
