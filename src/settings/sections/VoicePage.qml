pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The voice category: speak replies, the reply voice (or the voice chat's voice while a
// realtime model is chosen) with the voices still to download, and the two cue sounds.
Column {
    id: root
    objectName: "voicePage"

    required property SettingsView settings
    readonly property VoiceSection voice: root.settings.voice

    spacing: 10

    component NeedsKeyCard: Column {
        objectName: "needsKeyCard"
        spacing: 6
        Row {
            width: parent.width
            spacing: 6
            Symbol {
                symbol: "key.fill"
                pixelSize: 11
                tint: SettingsRowsLook.noticeColour
            }
            SectionCaption {
                objectName: "needsKeyText"
                width: parent.width - 17
                text: root.voice.needsKeyText
            }
        }
        KitPushButton {
            objectName: "needsKeyAction"
            small: true
            title: root.voice.needsKeyAction
            onClicked: root.voice.showAIPage()
        }
    }
    component SoundChip: CapsuleChip {
        required property var modelData
        property bool reminder
        objectName: "soundChip_" + (modelData.id === "" ? "off" : modelData.id)
        label: modelData.label
        symbol: modelData.symbol
        selected: modelData.selected
        help: modelData.help
        onClicked: root.voice.selectSound(reminder, modelData.id)
    }
    // The first chips come with the card; the rest, below the fold, once `whole` is set, after
    // them in the flow, so the first ones keep their places.
    component SoundChips: SettingsFlowLayout {
        id: chips
        property var choices: []
        property bool reminder: false
        property bool whole: true
        // About the rows the page's first frame shows of the listening card.
        readonly property int first: 24
        spacing: 5
        Repeater {
            model: chips.choices.slice(0, chips.first)
            delegate: SoundChip {
                reminder: chips.reminder
            }
        }
        Repeater {
            model: chips.whole ? chips.choices.slice(chips.first) : []
            delegate: SoundChip {
                reminder: chips.reminder
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "speakRepliesCard"
            visible: !root.voice.realtime
            width: root.width
            spacing: 8
            SettingsSwitch {
                objectName: "speakRepliesSwitch"
                width: parent.width
                text: Texts.string("settings.voice.speakReplies", Texts.language)
                checked: root.voice.speakReplies
                onToggled: root.voice.setSpeakReplies(checked)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "replyVoiceCard"
            width: root.width
            spacing: 10
            Repeater {
                model: 1
                delegate: LabeledField {
                    width: parent.width
                    title: Texts.string("settings.voice.reply.field", Texts.language)
                    Column {
                        spacing: 8
                        Repeater {
                            model: 1
                            delegate: ChoiceChips {
                                objectName: "voiceSourceChips"
                                visible: !root.voice.realtime
                                width: parent.width
                                choices: root.voice.sourceChoices
                                selection: root.voice.source
                                onSelected: (value) => root.voice.selectVoiceSource(value)
                            }
                        }
                        Repeater {
                            model: 1
                            delegate: NeedsKeyCard {
                                visible: root.voice.needsKey
                                width: parent.width
                            }
                        }
                        Repeater {
                            model: 1
                            delegate: VoiceStrip {
                                visible: !root.voice.needsKey
                                topPadding: 4
                                bottomPadding: 4
                                width: parent.width
                                options: root.voice.options
                                selected: root.voice.selectedIndex
                                onPicked: (index) => root.voice.pick(index)
                                onVisibleChanged: if (visible) root.voice.syncVoiceWithSource()
                                Component.onCompleted: if (visible) root.voice.syncVoiceWithSource()
                            }
                        }
                    }
                }
            }
            SectionCaption {
                visible: root.voice.realtime
                width: parent.width
                text: Texts.string("settings.voicechat.voice.caption", Texts.language)
            }
            Repeater {
                model: 1
                delegate: Column {
                    objectName: "downloadableVoices"
                    visible: root.voice.downloadsShown
                    width: parent.width
                    spacing: 4
                    LabeledField {
                        visible: root.voice.hasDownloads
                        width: parent.width
                        title: root.voice.downloadTitle
                        Column {
                            spacing: 3
                            Repeater {
                                model: root.voice.downloadRows
                                delegate: KitButton {
                                    id: row
                                    required property var modelData
                                    readonly property bool lit: root.voice.hoveredVoice === row.modelData.id
                                    objectName: "downloadRow_" + row.modelData.id
                                    width: parent.width
                                    height: rowContent.implicitHeight + 10
                                    help: row.modelData.help
                                    onHoveringChanged: root.voice.setHoveredVoice(row.hovering, row.modelData.id)
                                    onClicked: root.voice.openSpokenContentSettings(row.modelData.id)
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 7
                                        color: SectionsLook.voiceRowFill(row.lit)
                                    }
                                    Row {
                                        id: rowContent
                                        x: 9
                                        y: 5
                                        width: parent.width - 18
                                        spacing: 8
                                        Symbol {
                                            anchors.verticalCenter: parent.verticalCenter
                                            symbol: "arrow.down.circle"
                                            pixelSize: 11
                                            tint: SectionsLook.voiceRowSymbol(row.lit)
                                        }
                                        UiText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 19 - 8 - meta.width - 8
                                            text: row.modelData.name
                                            size: 11.5
                                            color: SectionsLook.voiceRowName(row.lit)
                                            elide: Text.ElideRight
                                        }
                                        UiText {
                                            id: meta
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: row.modelData.meta
                                            size: 10
                                            color: SectionsLook.voiceRowMeta(row.lit)
                                        }
                                    }
                                }
                            }
                            KitButton {
                                objectName: "downloadMore"
                                visible: root.voice.moreText !== ""
                                width: parent.width
                                height: more.implicitHeight + 2
                                onClicked: root.voice.openSpokenContentSettings("")
                                UiText {
                                    id: more
                                    x: 9
                                    y: 2
                                    text: root.voice.moreText
                                    size: 10
                                    color: Qt.rgba(1, 1, 1, 0.4)
                                }
                            }
                        }
                    }
                    SectionCaption {
                        objectName: "downloadCaption"
                        width: parent.width
                        text: root.voice.hasDownloads ? root.voice.downloadCaption
                                                      : Texts.string("settings.voice.download.none", Texts.language)
                    }
                    KitPushButton {
                        objectName: "downloadOpen"
                        small: true
                        title: Texts.string("settings.voice.download.open", Texts.language)
                        onClicked: root.voice.openSpokenContentSettings("")
                    }
                }
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "listeningSoundCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.voice.listeningSound.field", Texts.language)
                SoundChips {
                    choices: root.voice.listeningChips
                    whole: stages.stage >= 1
                }
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.voice.listeningSound.caption", Texts.language)
            }
        }
    }

    // Below the fold, a frame each: the rest of the listening chips, then the reminder card
    // with its first chips, then the rest of those.
    FrameStages {
        id: stages
        count: 3
    }
    Repeater {
        model: stages.stage >= 2 ? 1 : 0
        delegate: SettingsCard {
            objectName: "reminderSoundCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.reminders.sound.field", Texts.language)
                SoundChips {
                    choices: root.voice.reminderChips
                    reminder: true
                    whole: stages.stage >= 3
                }
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.reminders.caption", Texts.language)
            }
        }
    }
}
