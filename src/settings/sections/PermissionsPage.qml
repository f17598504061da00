pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The permissions category: one row a permission, a green check or a red cross beside its
// title and detail, and Grant for what is missing; then the caption.
SettingsCard {
    id: root
    objectName: "permissionsPage"

    required property SettingsView settings
    readonly property PermissionsSection permissions: root.settings.permissionsPage

    spacing: 10

    Repeater {
        model: root.permissions.rows
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "permissionRow"
            width: parent.width
            implicitHeight: Math.max(mark.height, label.implicitHeight, grant.visible ? grant.height : 0)
            Symbol {
                id: mark
                objectName: "permissionMark"
                anchors.left: row.left
                y: 1
                symbol: row.modelData.symbol
                pixelSize: 13
                tint: row.modelData.granted ? root.permissions.grantedColour : root.permissions.missingColour
            }
            TitleAndDetail {
                id: label
                anchors.left: mark.right
                anchors.leftMargin: 8
                anchors.right: grant.visible ? grant.left : row.right
                anchors.rightMargin: grant.visible ? 8 : 0
                title: row.modelData.title
                detail: row.modelData.detail
            }
            KitPushButton {
                id: grant
                objectName: "permissionGrant"
                visible: !row.modelData.granted
                anchors.right: row.right
                small: true
                title: Texts.string("common.grant", Texts.language)
                onClicked: root.permissions.grant(row.index)
            }
        }
    }
    UiText {
        width: parent.width
        text: Texts.string("settings.permission.caption", Texts.language)
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
}
