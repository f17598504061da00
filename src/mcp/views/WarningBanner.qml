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
        x: 8
        y: 6 + 1
        symbol: "exclamationmark.circle.fill"
        pixelSize: 9.5
        tint: MCPLook.warningAmber
    }
    UiText {
        id: text
        objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
        x: icon.x + icon.width + 6
        y: 6
        width: root.width - x - 8
        text: root.message
        size: 9.5
        color: MCPLook.warningAmber
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
}
