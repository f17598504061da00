pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Notch

// The home menu: the update and offline notices, the five tiles, and at the foot of the page
// the talk and write pills above the permission chips and the home dot.
Item {
    id: root
    objectName: "homeMenuPage"

    required property HomeMenu home
    required property PermissionTipHost tips

    implicitHeight: root.home.pageHeight

    Column {
        id: column
        width: root.width
        spacing: 8

        UpdateNoticeBar {
            objectName: "updateNoticeBar"
            width: column.width
            visible: root.home.updateNotice
            onCheck: root.home.checkForUpdates()
        }
        OfflineNoticeBar {
            id: offline
            objectName: "offlineNoticeBar"
            width: column.width
            message: root.home.offlineMessage
            opacity: root.home.offlineNotice ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            onImplicitHeightChanged: root.home.storeOfflineHeight(offline.implicitHeight)
            onVisibleChanged: if (offline.visible) root.home.storeOfflineHeight(offline.implicitHeight)
        }
        Item {
            objectName: "tileRow"
            width: column.width
            height: tiles.height + 16

            Row {
                id: tiles
                y: 16
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 2
                Repeater {
                    model: root.home.tiles
                    MenuTile {
                        required property var modelData
                        required property int index
                        objectName: "tile" + index
                        width: 68
                        icon: modelData.icon
                        title: modelData.title
                        hasBadge: modelData.hasBadge
                        badge: modelData.badge
                        onClicked: root.home.openTile(index)
                    }
                }
            }
        }
    }

    Column {
        objectName: "actionArea"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 6

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            ActionPill {
                objectName: "talkPill"
                icon: root.home.talkIcon
                title: root.home.talkTitle
                tint: root.home.talkTint
                onClicked: root.home.talk()
            }
            ActionPill {
                objectName: "writePill"
                icon: "keyboard.fill"
                title: root.home.writeTitle
                onClicked: root.home.write()
            }
        }
        Row {
            objectName: "chipRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: root.home.chips
                PermissionChip {
                    required property var modelData
                    required property int index
                    objectName: "permissionChip" + index
                    tips: root.tips
                    icon: modelData.icon
                    label: modelData.label
                    granted: modelData.granted
                    onClicked: root.home.openPermission(index)
                }
            }
            // Made only while it shows: it reports where it sits on screen.
            Loader {
                id: dot
                active: root.home.checklistShown
                anchors.verticalCenter: parent.verticalCenter
                Component.onCompleted: dot.setSource("ChecklistChip.qml",
                                                     { objectName: "checklistChip", center: root.home.checklist })
                onLoaded: (dot.item as ChecklistChip).clicked.connect(root.home.openChecklist)
            }
        }
    }
}
