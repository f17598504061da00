import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// One sidebar row: the category's symbol and title; a click selects it, which is stored at
// once. Hover is reported to the page, which keeps a late leave of the previous row from
// clearing the row the pointer entered. Anchored, so that a mirrored layout starts it at the right.
Item {
    id: root
    objectName: "categoryRow"

    required property SettingsView settings
    required property int category
    readonly property bool selected: root.settings.category === root.category
    readonly property bool hovered: root.settings.hoveredCategory === root.category
    readonly property color foreground: Qt.rgba(1, 1, 1, SettingsLook.rowForeground(root.selected, root.hovered))

    implicitHeight: Math.max(icon.height, title.implicitHeight) + 14

    Rectangle {
        objectName: "categoryRowFill"
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(1, 1, 1, SettingsLook.rowFill(root.selected, root.hovered))
    }
    Symbol {
        id: icon
        objectName: "categorySymbol"
        anchors.left: root.left
        anchors.leftMargin: 9 + (17 - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        symbol: SettingsLook.categorySymbol(root.category)
        pixelSize: 12.5
        tint: root.foreground
    }
    UiText {
        id: title
        objectName: "categoryTitle"
        anchors.left: root.left
        anchors.leftMargin: 9 + 17 + 8
        anchors.right: root.right
        anchors.rightMargin: 9
        widthGiven: true
        anchors.verticalCenter: parent.verticalCenter
        // Set, not left to the text's own direction, so that mirroring puts an English title
        // shown in Arabic beside its symbol too.
        horizontalAlignment: Text.AlignLeft
        text: SettingsLook.categoryTitle(root.category, Texts.language)
        size: 12
        weight: root.selected ? Font.Medium : Font.Normal
        color: root.foreground
        fontSizeMode: Text.HorizontalFit
        minimumSize: 12 * 0.8
        elide: Text.ElideRight
    }
    // One area for the pointer's hover and click: a row pays for a single input item.
    MouseArea {
        objectName: "categoryRowArea"
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: root.settings.setHoveredCategory(containsMouse, root.category)
        onClicked: root.settings.category = root.category
    }
}
