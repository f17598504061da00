pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The activity category: the recording mode, the screen-capture notice in detailed mode, the
// retention and exclusions while recording, and the history's size with its delete button
// while there is any. The statistics load each time the page comes on screen.
Column {
    id: root
    objectName: "activityPage"

    required property SettingsView settings
    readonly property ActivitySection activity: root.settings.activity

    spacing: 10
    onVisibleChanged: if (visible) root.activity.reloadStats()
    Component.onCompleted: if (visible) root.activity.reloadStats()

    component Caption: UiText {
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "activityModeCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.activity.mode.field", Texts.language)
                ChoiceCards {
                    objectName: "activityModeChoices"
                    choices: root.activity.modeChoices
                    selection: root.activity.mode
                    onSelected: (value) => root.activity.setMode(value)
                }
            }
            Caption {
                objectName: "activityModeCaption"
                width: parent.width
                text: Texts.string(root.activity.modeCaptionKey, Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "activityScreenNotice"
            visible: root.activity.screenNoticeShown
            width: root.width
            spacing: 6
            NoticeRow {
                width: parent.width
                text: Texts.string("settings.activity.screenPermission", Texts.language)
            }
            KitPushButton {
                objectName: "activityScreenGrant"
                small: true
                title: Texts.string("common.grant", Texts.language)
                onClicked: root.activity.openScreenRecordingSettings()
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "activityRetentionCard"
            visible: root.activity.retentionShown
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.activity.retention.field", Texts.language)
                ChoiceChips {
                    objectName: "activityRetentionChoices"
                    choices: root.activity.retentionChoices
                    selection: root.activity.retention
                    onSelected: (value) => root.activity.setRetention(value)
                }
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.activity.exclusions.field", Texts.language)
                SaveTextFieldRow {
                    objectName: "activityExclusionsField"
                    text: root.settings.activityExclusions
                    placeholder: Texts.string("settings.activity.exclusions.placeholder", Texts.language)
                    dirty: root.activity.exclusionsDirty
                    onEdited: (text) => root.settings.activityExclusions = text
                    onSave: root.activity.saveExclusions()
                }
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.activity.exclusions.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "activityStatsCard"
            visible: root.activity.statsShown
            width: root.width
            spacing: 6
            Caption {
                objectName: "activityStatsText"
                width: parent.width
                text: root.activity.statsText
            }
            KitPushButton {
                objectName: "activityDelete"
                small: true
                destructive: true
                title: Texts.string("settings.activity.delete", Texts.language)
                onClicked: root.activity.deleteHistory()
            }
        }
    }
}
