pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.MCP.Views

// The connections screen: the header, the catalogue of servers not yet configured, the paste
// form and one card a configured server, top to bottom.
Column {
    id: root
    objectName: "mcpScreen"

    required property MCPView screen

    spacing: 9

    MCPCard {
        objectName: "headerCard"
        width: root.width

        Row {
            anchors.left: parent.left
            spacing: 6
            PanelPill {
                objectName: "addPill"
                anchors.verticalCenter: parent.verticalCenter
                title: root.screen.addTitle
                symbol: root.screen.addSymbol
                onClicked: root.screen.toggleAddForm()
            }
            PanelPill {
                objectName: "refreshPill"
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.screen.serversEmpty
                title: Texts.string("mcp.refreshAll", Texts.language)
                symbol: "arrow.clockwise"
                disabled: root.screen.busy
                onClicked: root.screen.refreshAll()
            }
            MCPSpinner {
                objectName: "headerSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.screen.busy
            }
        }
        MCPCaption {
            text: Texts.string("mcp.caption", Texts.language)
        }
        WarningBanner {
            objectName: "emptyBanner"
            visible: root.screen.showsEmptyBanner
            message: Texts.string("mcp.empty", Texts.language)
        }
        WarningBanner {
            objectName: "saveRefusedBanner"
            visible: root.screen.saveRefused
            message: Texts.string("mcp.saveRefused", Texts.language)
        }
    }

    MCPCard {
        objectName: "catalogCard"
        width: root.width
        visible: root.screen.catalog.length > 0
        spacing: 7

        SectionTitle {
            anchors.left: parent.left
            symbol: "square.grid.2x2"
            title: Texts.string("mcp.catalog.title", Texts.language)
            count: root.screen.catalog.length
            showsCount: true
        }
        MCPCaption {
            text: Texts.string("mcp.catalog.caption", Texts.language)
        }
        Column {
            width: parent.width
            spacing: 4
            Repeater {
                model: root.screen.catalog
                delegate: Rectangle {
                    id: entry
                    objectName: "catalogRow"

                    required property var modelData

                    width: parent.width
                    height: Math.max(tile.height, names.implicitHeight) + 12
                    radius: 11
                    color: Qt.rgba(1, 1, 1, 0.04)

                    SymbolTile {
                        id: tile
                        objectName: "catalogTile"
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: entry.modelData.symbol
                    }
                    Column {
                        id: names
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: tile.right
                        anchors.leftMargin: 10
                        anchors.right: connect.left
                        anchors.rightMargin: 10
                        spacing: 1.5
                        UiText {
                            anchors.left: parent.left
                            width: Math.min(implicitWidth, parent.width)
                            text: entry.modelData.displayName
                            size: 11.5
                            weight: Font.Medium
                            color: Qt.rgba(1, 1, 1, 0.9)
                            elide: Text.ElideRight
                        }
                        UiText {
                            width: parent.width
                            text: entry.modelData.detail
                            size: 9.5
                            color: Qt.rgba(1, 1, 1, 0.4)
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                    PanelPill {
                        id: connect
                        objectName: "connectPill"
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        title: entry.modelData.connectTitle
                        disabled: entry.modelData.connectDisabled
                        onClicked: root.screen.connectCatalogEntry(entry.modelData.name)
                    }
                }
            }
        }
    }

    MCPCard {
        objectName: "pasteCard"
        width: root.width
        visible: root.screen.addOpen
        spacing: 7

        SectionTitle {
            anchors.left: parent.left
            symbol: "doc.on.clipboard"
            title: Texts.string("mcp.paste.title", Texts.language)
        }
        MCPCaption {
            text: Texts.string("mcp.paste.caption", Texts.language)
        }
        Rectangle {
            objectName: "pasteEditor"
            width: parent.width
            height: 110
            radius: 9
            color: Qt.rgba(1, 1, 1, 0.06)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)

            Flickable {
                id: editorArea
                x: 5
                y: 5
                width: parent.width - 10
                height: parent.height - 10
                clip: true
                contentWidth: width
                contentHeight: editor.height * editor.scale
                boundsBehavior: Flickable.StopAtBounds

                // The editor at its half size: drawn at twice the size, scaled down (see Typography).
                TextEdit {
                    id: editor
                    objectName: "draftEditor"
                    width: editorArea.width / scale
                    scale: Typography.scaling(10.5)
                    transformOrigin: Item.TopLeft
                    text: root.screen.draft
                    onTextChanged: if (text !== root.screen.draft) root.screen.draft = text
                    wrapMode: TextEdit.WrapAnywhere
                    color: Qt.rgba(1, 1, 1, 0.9)
                    selectionColor: Qt.rgba(MCPLook.accentBlue.r, MCPLook.accentBlue.g, MCPLook.accentBlue.b, 0.45)
                    selectedTextColor: "white"
                    selectByMouse: true
                    font.family: Typography.monoFamily
                    font.pixelSize: Typography.pixelSize(10.5)
                    onCursorRectangleChanged: {
                        const bottom = (cursorRectangle.y + cursorRectangle.height) * scale;
                        if (bottom > editorArea.contentY + editorArea.height)
                            editorArea.contentY = bottom - editorArea.height;
                        else if (cursorRectangle.y * scale < editorArea.contentY)
                            editorArea.contentY = cursorRectangle.y * scale;
                    }
                }
            }
        }
        UiText {
            objectName: "pasteSample"
            width: parent.width
            visible: root.screen.showsSample
            text: MCPLook.sample
            family: Typography.monoFamily
            size: 9
            color: Qt.rgba(1, 1, 1, 0.3)
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignLeft
        }
        WarningBanner {
            objectName: "importBanner"
            visible: root.screen.importError.length > 0
            message: root.screen.importError
        }
        Row {
            anchors.left: parent.left
            spacing: 6
            PanelPill {
                objectName: "importPill"
                anchors.verticalCenter: parent.verticalCenter
                title: Texts.string("mcp.paste.import", Texts.language)
                prominent: true
                disabled: root.screen.importDisabled
                onClicked: root.screen.importPasted()
            }
            PanelPill {
                objectName: "clipboardPill"
                anchors.verticalCenter: parent.verticalCenter
                title: Texts.string("mcp.paste.clipboard", Texts.language)
                symbol: "doc.on.doc"
                onClicked: root.screen.pasteFromClipboard()
            }
            MCPSpinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.screen.busy
            }
        }
        MCPCaption {
            text: Texts.string("mcp.paste.keys", Texts.language)
        }
    }

    Repeater {
        model: root.screen.cards
        delegate: MCPServerCardView {
            width: root.width
            screen: root.screen
        }
    }
}
