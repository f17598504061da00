import QtQuick
import Vorlex.Platform.Quick

// A small title above a control that takes the full width offered.
Column {
    id: root
    objectName: "labeledField"

    property string title
    default property alias content: holder.data

    spacing: 4

    UiText {
        objectName: "labeledFieldTitle"
        width: root.width
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: root.title
        size: 10.5
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
    // The control is stretched to the width, kept at the leading edge.
    Column {
        id: holder
        width: root.width
        onChildrenChanged: {
            for (let i = 0; i < holder.children.length; ++i)
                holder.children[i].width = Qt.binding(function() { return holder.width; });
        }
    }
}
