pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.MCP.Views

// One configured server's card: status, address, what its status asks of the user, its
// secrets and tools, and its actions.
MCPCard {
    id: root
    objectName: "serverCard"

    required property MCPView screen
    required property string name
    required property bool remote
    required property string address
    required property bool serverEnabled
    required property int status
    required property string statusText
    required property string failure
    required property string errorHint
    required property bool authHint
    required property bool clientForm
    required property string clientDraft
    required property bool saveDisabled
    required property var secrets
    required property var tools
    required property string toolsTitle
    required property bool expanded
    required property bool hasMutating
    required property bool enableAllDisabled
    required property bool signIn
    required property bool reconnectDisabled
    required property bool signedIn

    readonly property color statusColour: MCPLook.statusColor(root.status)

    Item {
        width: parent.width
        height: Math.max(statusTile.height, heading.implicitHeight)

        Item {
            id: statusTile
            objectName: "statusTile"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: MCPLook.statusColor(root.status, 0.16)
            }
            Rectangle {
                objectName: "statusDot"
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: root.statusColour
            }
        }
        Column {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: statusTile.right
            anchors.leftMargin: 9
            anchors.right: enabledSwitch.left
            anchors.rightMargin: 9
            spacing: 1.5
            UiText {
                objectName: "serverName"
                anchors.left: parent.left
                width: Math.min(implicitWidth, parent.width)
                text: root.name
                size: 12
                weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.92)
                elide: Text.ElideRight
            }
            UiText {
                objectName: "statusText"
                anchors.left: parent.left
                width: Math.min(implicitWidth, parent.width)
                text: root.statusText
                size: 9.5
                weight: Font.Medium
                color: MCPLook.statusColor(root.status, 0.9)
                elide: Text.ElideRight
            }
        }
        KitSwitch {
            id: enabledSwitch
            objectName: "enabledSwitch"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            checked: root.serverEnabled
            accent: MCPLook.accentBlue
            onFlipped: on => root.screen.setServerEnabled(root.name, on)
        }
    }

    Row {
        width: parent.width
        spacing: 5
        Rectangle {
            id: remoteBadge
            objectName: "remoteBadge"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.remote
            width: badge.implicitWidth + 10
            height: badge.implicitHeight + 3
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.09)
            UiText {
                id: badge
                anchors.centerIn: parent
                text: Texts.string("mcp.remote.badge", Texts.language)
                size: 8.5
                weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.5)
            }
        }
        UiText {
            id: addressText
            objectName: "serverAddress"
            readonly property real room: parent.width - (root.remote ? remoteBadge.width + 5 : 0)
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, room)
            text: MCPLook.twoLineAddress(root.address, 9.5, room)
            family: Typography.monoFamily
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.38)
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            horizontalAlignment: Text.AlignLeft
        }
    }

    WarningBanner {
        objectName: "failureBanner"
        visible: root.failure.length > 0
        message: root.failure
    }
    MCPCaption {
        objectName: "errorHint"
        visible: root.errorHint.length > 0
        text: root.errorHint
    }
    MCPCaption {
        objectName: "authHint"
        visible: root.authHint
        text: Texts.string("mcp.auth.hint", Texts.language)
    }

    Column {
        objectName: "clientForm"
        width: parent.width
        visible: root.clientForm
        spacing: 6

        MCPCaption {
            text: Texts.string("mcp.clientID.hint", Texts.language)
        }
        Row {
            anchors.left: parent.left
            spacing: 6
            Rectangle {
                objectName: "redirectCapsule"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(redirect.contentWidth * redirect.scale + 16, root.width - 22 - copy.width - 6)
                height: 22
                radius: 11
                color: Qt.rgba(1, 1, 1, 0.07)
                clip: true
                TextInput {
                    id: redirect
                    objectName: "redirectAddress"
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - 16) / scale
                    scale: Typography.scaling(9.5)
                    transformOrigin: Item.Left
                    text: MCPLook.redirectAddress
                    readOnly: true
                    selectByMouse: true
                    color: Qt.rgba(1, 1, 1, 0.75)
                    selectionColor: Qt.rgba(MCPLook.accentBlue.r, MCPLook.accentBlue.g, MCPLook.accentBlue.b, 0.45)
                    font.family: Typography.monoFamily
                    font.pixelSize: Typography.pixelSize(9.5)
                }
            }
            PanelPill {
                id: copy
                objectName: "copyPill"
                anchors.verticalCenter: parent.verticalCenter
                title: Texts.string("mcp.clientID.copy", Texts.language)
                symbol: "doc.on.doc"
                onClicked: root.screen.copyRedirectAddress()
            }
        }
        Row {
            width: parent.width
            spacing: 6
            Rectangle {
                objectName: "clientIDCapsule"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - save.width - 6
                height: 22
                radius: 11
                color: Qt.rgba(1, 1, 1, 0.07)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)
                clip: true
                TextInput {
                    id: clientID
                    objectName: "clientIDField"
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - 18) / scale
                    scale: Typography.scaling(10.5)
                    transformOrigin: Item.Left
                    text: root.clientDraft
                    onTextEdited: root.screen.setClientIDDraft(root.name, text)
                    color: Qt.rgba(1, 1, 1, 0.9)
                    selectionColor: Qt.rgba(MCPLook.accentBlue.r, MCPLook.accentBlue.g, MCPLook.accentBlue.b, 0.45)
                    selectedTextColor: "white"
                    selectByMouse: true
                    font.family: Typography.monoFamily
                    font.pixelSize: Typography.pixelSize(10.5)
                }
                UiText {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    visible: clientID.text.length === 0
                    text: Texts.string("client_id", Texts.language)
                    family: Typography.monoFamily
                    size: 10.5
                    color: Qt.rgba(1, 1, 1, 0.3)
                }
            }
            PanelPill {
                id: save
                objectName: "savePill"
                anchors.verticalCenter: parent.verticalCenter
                title: Texts.string("mcp.clientID.save", Texts.language)
                prominent: true
                disabled: root.saveDisabled
                onClicked: root.screen.saveClientID(root.name)
            }
        }
    }

    Column {
        objectName: "secretsList"
        width: parent.width
        visible: root.secrets.length > 0
        spacing: 3
        Repeater {
            model: root.secrets
            delegate: Row {
                id: secret
                objectName: "secretRow"
                anchors.left: parent ? parent.left : undefined
                required property var modelData
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: secret.modelData.stored ? "key.fill" : "exclamationmark.triangle.fill"
                    pixelSize: 9
                    tint: secret.modelData.stored ? "white" : "orange"
                    opacity: secret.modelData.stored ? 0.4 : 1
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: secret.modelData.key
                    family: Typography.monoFamily
                    size: 10
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.string(secret.modelData.stored ? "mcp.secret.stored" : "mcp.secret.missing", Texts.language)
                    size: 9.5
                    color: Qt.rgba(1, 1, 1, 0.35)
                }
            }
        }
    }

    Column {
        objectName: "toolsSection"
        width: parent.width
        visible: root.tools.length > 0
        spacing: 6

        KitButton {
            objectName: "toolsHeader"
            width: parent.width
            height: toolsHeading.implicitHeight
            onClicked: root.screen.toggleToolsExpanded(root.name)
            Row {
                id: toolsHeading
                anchors.left: parent.left
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.expanded ? "chevron.down" : "chevron.right"
                    // A closed list points the way the line reads.
                    mirror: LayoutMirroring.enabled
                    pixelSize: 8
                    tint: "white"
                    opacity: 0.6
                }
                UiText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.toolsTitle
                    size: 10.5
                    weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }
        }
        Row {
            anchors.left: parent.left
            visible: root.expanded && root.hasMutating
            spacing: 6
            PanelPill {
                objectName: "enableAllPill"
                title: Texts.string("mcp.tools.enableAll", Texts.language)
                disabled: root.enableAllDisabled
                onClicked: root.screen.allowTools(root.name, true)
            }
            PanelPill {
                objectName: "readOnlyPill"
                title: Texts.string("mcp.tools.readOnly", Texts.language)
                onClicked: root.screen.allowTools(root.name, false)
            }
        }
        Repeater {
            model: root.expanded ? root.tools : []
            delegate: MCPToolRow {
                width: root.width - 22
                onToggled: (tool, on) => root.screen.setTool(root.name, tool, on)
            }
        }
        MCPCaption {
            visible: root.expanded && root.hasMutating
            text: Texts.string("mcp.tools.caption", Texts.language)
        }
    }

    Item {
        width: parent.width
        height: 22
        Row {
            anchors.left: parent.left
            spacing: 6
            PanelPill {
                objectName: root.signIn ? "signInPill" : "reconnectPill"
                title: Texts.string(root.signIn ? "mcp.signIn" : "mcp.reconnect", Texts.language)
                symbol: root.signIn ? "person.crop.circle" : "arrow.clockwise"
                prominent: root.signIn
                disabled: root.reconnectDisabled
                onClicked: root.screen.reconnect(root.name)
            }
            PanelPill {
                objectName: "signOutPill"
                visible: root.signedIn
                title: Texts.string("mcp.signOut", Texts.language)
                onClicked: root.screen.signOut(root.name)
            }
        }
        PanelPill {
            objectName: "removePill"
            anchors.right: parent.right
            title: Texts.string("mcp.remove", Texts.language)
            tint: MCPLook.dangerSalmon
            onClicked: root.screen.remove(root.name)
        }
    }
}
