import QtQuick
import Vorlex.Platform.Quick
import Vorlex.MCP.Views

// An amber line of what went wrong, wrapped, on a faint amber rounded rectangle.
Rectangle {
    id: root

    property string message

    width: parent ? parent.width : 0
    implicitHeight: Math.max(icon.height, text.implicitHeight) + 12
    radius: 9
    color: Qt.rgba(MCPLook.warningAmber.r, MCPLook.warningAmber.g, MCPLook.warningAmber.b, 0.1)

    Symbol {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 8
        y: 6 + 1
        symbol: "exclamationmark.circle.fill"
        pixelSize: 9.5
        tint: MCPLook.warningAmber
    }
    UiText {
        id: text
        objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
        anchors.left: icon.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 6
        text: root.message
        size: 9.5
        color: MCPLook.warningAmber
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
}
