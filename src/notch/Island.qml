import QtQuick
import Vorlex.State
import Vorlex.Notch

// The island: a black notch shape hanging from the top centre of its panel, sized by the size
// rule with one spring, showing the first row of the page switch that applies, with the phase
// cloud, the drop highlight, the snap guides and, on pages, the resize grips.
Item {
    id: root

    required property NotchView view
    readonly property AppState state: root.view.state
    readonly property real topInset: root.view.topInset
    readonly property bool springs: !root.state.dockResizing

    LayoutMirroring.enabled: root.view.mirrored
    LayoutMirroring.childrenInherit: true

    Item {
        id: island
        objectName: "island"

        x: Math.round((root.width - width) / 2)
        y: 0
        width: root.view.islandSize.width
        height: root.view.islandSize.height
        opacity: root.view.islandOpacity
        property real cornerRadius: root.view.cornerRadius
        property real flareRadius: root.view.flareRadius

        Behavior on width { enabled: root.springs; NumberAnimation { duration: root.view.springDuration; easing: root.view.spring } }
        Behavior on height { enabled: root.springs; NumberAnimation { duration: root.view.springDuration; easing: root.view.spring } }
        Behavior on cornerRadius { NumberAnimation { duration: root.view.springDuration; easing: root.view.spring } }
        Behavior on flareRadius { NumberAnimation { duration: root.view.springDuration; easing: root.view.spring } }

        NotchShape {
            objectName: "islandShape"
            anchors.fill: parent
            cornerRadius: island.cornerRadius
            flareRadius: island.flareRadius
            fillColor: "black"
        }

        // The page, cut to the island's box; the rounded corners are the pages' own padding.
        Item {
            id: content
            anchors.fill: parent
            clip: true

            HeaderBar {
                id: titleRow
                objectName: "titleRow"
                width: parent.width
                height: root.topInset
                opacity: root.view.isExpanded ? 1 : 0
                visible: opacity > 0
                header: root.view.header
                state: root.state
            }

            Item {
                id: pageArea
                objectName: "pageArea"
                y: root.topInset
                width: parent.width
                height: Math.max(0, parent.height - root.topInset)

                IslandRow {
                    view: root.view
                    row: NotchView.Page.updateRequired
                    width: pageArea.width
                    source: "UpdateRequiredView.qml"
                    properties: ({ view: root.view })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.approval
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/State/Views/ApprovalView.qml"
                    properties: ({ card: root.view.approvalCard })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.onboarding
                    width: pageArea.width
                    source: "TourRow.qml"
                    properties: ({ view: root.view })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.reminderAlarm
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/Reminders/ReminderAlarmView.qml"
                    properties: ({ card: root.view.reminderAlarmCard })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.meetingPrompt
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/Meetings/Prompt/MeetingPromptView.qml"
                    properties: ({ card: root.view.meetingPromptCard })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.mcpPrompt
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/MCP/Views/MCPConnectedView.qml"
                    properties: ({ card: root.view.mcpConnectedCard })
                    measured: true
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.settings
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/Settings/SettingsPage.qml"
                    properties: ({ source: root.view.settingsSource })
                    fillHeight: IslandLook.hostHeight(NotchView.Page.settings, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.tasks
                    width: pageArea.width
                    source: root.view.tasksPage ? "qrc:/qt/qml/Vorlex/Tasks/Views/TasksView.qml" : "PendingPage.qml"
                    properties: root.view.tasksPage ? { page: root.view.tasksPage } : { page: NotchView.Page.tasks }
                    fillHeight: IslandLook.hostHeight(NotchView.Page.tasks, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.reminders
                    width: pageArea.width
                    source: root.view.remindersPage ? "qrc:/qt/qml/Vorlex/Reminders/RemindersView.qml" : "PendingPage.qml"
                    properties: root.view.remindersPage ? { page: root.view.remindersPage } : { page: NotchView.Page.reminders }
                    fillHeight: IslandLook.hostHeight(NotchView.Page.reminders, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.meetings
                    width: pageArea.width
                    source: root.view.meetingsPage ? "qrc:/qt/qml/Vorlex/Meetings/Views/MeetingsView.qml" : "PendingPage.qml"
                    properties: root.view.meetingsPage ? { page: root.view.meetingsPage } : { page: NotchView.Page.meetings }
                    fillHeight: IslandLook.hostHeight(NotchView.Page.meetings, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.connections
                    width: pageArea.width
                    source: "ConnectionsPage.qml"
                    properties: ({ home: root.view.home, view: root.view })
                    fillHeight: IslandLook.hostHeight(NotchView.Page.connections, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.features
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/Guides/FeaturesPage.qml"
                    properties: ({ view: root.view.featuresPage })
                    fillHeight: IslandLook.hostHeight(NotchView.Page.features, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.shortcuts
                    width: pageArea.width
                    source: "ShortcutsPage.qml"
                    properties: ({ shortcuts: root.view.shortcuts })
                    fillHeight: pageArea.height
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.clipboard
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/Recall/Clipboard/ClipboardView.qml"
                    properties: ({ page: root.view.clipboardPage })
                    fillHeight: IslandLook.hostHeight(NotchView.Page.clipboard, root.state.dockSizeDelta.height)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.chat
                    width: pageArea.width
                    source: "qrc:/qt/qml/Vorlex/State/Views/ChatView.qml"
                    properties: ({ page: root.view.chatPage })
                    fillHeight: pageArea.height
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.dropZone
                    width: pageArea.width
                    source: "DropZonePage.qml"
                    fillHeight: IslandLook.hostHeight(NotchView.Page.dropZone, 0)
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.menu
                    width: pageArea.width
                    source: "HomeMenuPage.qml"
                    properties: ({ home: root.view.home, tips: root.view.tips })
                    fillHeight: root.view.home.pageHeight
                }
                IslandRow {
                    view: root.view
                    row: NotchView.Page.status
                    width: pageArea.width
                    source: "StatusDetailLine.qml"
                    properties: ({ state: root.state })
                    fillHeight: IslandLook.hostHeight(NotchView.Page.status, 0, root.state.detail)
                }
            }
        }

        // The phase's glow, centred 10 past the top trailing corner at the header's foot; it
        // keeps the colours of the last phase that shows it while it fades out.
        PhaseCloud {
            id: cloud
            objectName: "phaseCloud"
            anchors.fill: parent
            property int phase: AppState.Phase.idle
            readonly property bool shown: PhaseLook.showsCloud(root.state.phase)
            visible: cloud.fade > 0
            running: cloud.visible
            property real fade: cloud.shown ? 1 : 0
            Behavior on fade { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }
            opacity: cloud.fade
            base: PhaseLook.base(cloud.phase)
            glow: PhaseLook.glow(cloud.phase)
            level: PhaseLook.cloudLevel(root.state.phase, root.state.level)
            cornerRadius: island.cornerRadius
            flareRadius: island.flareRadius
            centreX: root.view.mirrored ? -10 : island.width + 10
            centreY: root.topInset
            Component.onCompleted: cloud.phase = root.state.phase
            Connections {
                target: root.state
                function onPhaseChanged(): void {
                    if (PhaseLook.showsCloud(root.state.phase))
                        cloud.phase = root.state.phase;
                }
            }
        }

        NotchShape {
            objectName: "dropHighlight"
            anchors.fill: parent
            cornerRadius: island.cornerRadius
            flareRadius: island.flareRadius
            strokeColor: Qt.rgba(0.35, 0.55, 1.0, 1)
            strokeWidth: 2
            opacity: root.state.dropTargeted ? 0.85 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150; easing: root.view.spring } }
        }

        SnapGuides {
            anchors.fill: parent
            state: root.state
            cornerRadius: island.cornerRadius
            flareRadius: island.flareRadius
        }

        IslandGrips {
            anchors.fill: parent
            visible: root.view.showsPage
            state: root.state
            topInset: root.topInset
        }
    }

    // The permission chips' one tip, over everything.
    PermissionTipBubble {
        tips: root.view.tips
    }
}
