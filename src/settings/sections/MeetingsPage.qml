pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The meetings category: detection and the transcription model, audio retention with the
// summary and speaker switches, the screen-capture notice while it is missing, and the consent
// reminder.
Column {
    id: root
    objectName: "meetingsPage"

    required property SettingsView settings
    readonly property MeetingsSection meetings: root.settings.meetings

    spacing: 10

    component Caption: UiText {
        widthGiven: true
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "meetingDetectionCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.meetings.detection.field", Texts.language)
                ChoiceCards {
                    objectName: "meetingDetectionChoices"
                    choices: root.meetings.detectionChoices
                    selection: root.meetings.detection
                    onSelected: (value) => root.meetings.setDetection(value)
                }
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.meetings.model.field", Texts.language)
                ChoiceCards {
                    objectName: "meetingModelChoices"
                    choices: root.meetings.modelChoices
                    selection: root.meetings.model
                    onSelected: (value) => root.meetings.setModel(value)
                }
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.meetings.model.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "meetingRetentionCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.meetings.retention.field", Texts.language)
                ChoiceChips {
                    objectName: "meetingRetentionChoices"
                    choices: root.meetings.retentionChoices
                    selection: root.meetings.retention
                    onSelected: (value) => root.meetings.setRetention(value)
                }
            }
            SettingsSwitch {
                objectName: "meetingAutoSummarize"
                width: parent.width
                text: Texts.string("settings.meetings.autoSummarize", Texts.language)
                checked: root.meetings.autoSummarize
                onToggled: root.meetings.setAutoSummarize(checked)
            }
            SettingsSwitch {
                objectName: "meetingSeparateSpeakers"
                width: parent.width
                text: Texts.string("settings.meetings.separateSpeakers", Texts.language)
                checked: root.meetings.separateSpeakers
                onToggled: root.meetings.setSeparateSpeakers(checked)
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.meetings.separateSpeakers.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "meetingScreenNotice"
            visible: root.meetings.screenNoticeShown
            width: root.width
            spacing: 6
            NoticeRow {
                width: parent.width
                text: Texts.string("settings.meetings.screenPermission", Texts.language)
            }
            KitPushButton {
                objectName: "meetingScreenGrant"
                small: true
                title: Texts.string("common.grant", Texts.language)
                onClicked: root.meetings.openScreenRecordingSettings()
            }
        }
    }

    // The consent card, below the fold, is made in the frame after the first.
    FrameStages {
        id: stages
    }
    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "meetingConsentCard"
            width: root.width
            spacing: 10
            Caption {
                width: parent.width
                text: Texts.string("settings.meetings.consent", Texts.language)
            }
        }
    }
}
