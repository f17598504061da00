pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The dictation category: the two hotkey gestures, live dictation, and where speech becomes
// text: on this computer with the engine's status and model download, or with OpenAI and its
// model (or the needs-key card while no OpenAI key is saved).
Column {
    id: root
    objectName: "dictationPage"

    required property SettingsView settings
    readonly property DictationSection dictation: root.settings.dictation

    spacing: 10

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "dictationHelpCard"
            width: root.width
            spacing: 10
            DictationShortcutRow {
                objectName: "dictationHold"
                width: parent.width
                key: root.dictation.holdKey
                detail: Texts.string("settings.dictation.hold.detail", Texts.language)
            }
            DictationShortcutRow {
                objectName: "dictationTap"
                width: parent.width
                key: root.dictation.tapKey
                detail: Texts.string("settings.dictation.tap.detail", Texts.language)
            }
            SectionCaption {
                objectName: "dictationHelpCaption"
                width: parent.width
                text: root.dictation.caption
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "liveDictationCard"
            width: root.width
            spacing: 8
            SettingsSwitch {
                objectName: "liveDictation"
                width: parent.width
                text: Texts.string("settings.dictation.live", Texts.language)
                checked: root.dictation.liveDictation
                onToggled: root.dictation.setLiveDictation(checked)
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.dictation.live.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "speechEngineCard"
            width: root.width
            spacing: 10
            CardTitle {
                symbol: "waveform"
                text: Texts.string("settings.dictation.engine.field", Texts.language)
            }
            ChoiceChips {
                objectName: "dictationSourceChoices"
                width: parent.width
                choices: root.dictation.sourceChoices
                selection: root.dictation.source
                onSelected: (value) => root.dictation.selectSource(value)
            }
            Column {
                objectName: "localEngine"
                visible: root.dictation.source === "local"
                width: parent.width
                spacing: 10
                ChoiceCards {
                    objectName: "speechEngineChoices"
                    width: parent.width
                    choices: root.dictation.engineChoices
                    selection: root.dictation.engine
                    onSelected: (value) => root.dictation.setEngine(value)
                }
                Row {
                    objectName: "engineStatusRow"
                    width: parent.width
                    spacing: 6
                    Symbol {
                        objectName: "engineStatusMark"
                        y: 1
                        symbol: root.dictation.statusSymbol
                        pixelSize: 11
                        tint: root.dictation.statusColour
                    }
                    UiText {
                        objectName: "engineStatusText"
                        width: parent.width - 17
                        text: root.dictation.status
                        size: 10
                        color: Qt.rgba(1, 1, 1, 0.55)
                        wrapMode: Text.WordWrap
                    }
                }
                KitPushButton {
                    objectName: "modelDownload"
                    visible: root.dictation.downloadShown
                    enabled: !root.dictation.downloading
                    small: true
                    title: root.dictation.downloadTitle
                    onClicked: root.dictation.download()
                }
                SectionCaption {
                    width: parent.width
                    text: Texts.string("settings.dictation.engine.caption", Texts.language)
                }
            }
            Column {
                objectName: "cloudModel"
                visible: root.dictation.showsModelField
                width: parent.width
                spacing: 10
                // Each showing of the model field makes the engine cloud, for a key saved after the
                // OpenAI chip was chosen.
                onVisibleChanged: if (visible) root.dictation.modelFieldShown()
                Component.onCompleted: if (visible) root.dictation.modelFieldShown()
                LabeledField {
                    width: parent.width
                    title: Texts.string("settings.model.field", Texts.language)
                    ChoiceCards {
                        objectName: "dictationModelChoices"
                        choices: root.dictation.modelChoices
                        selection: root.dictation.model
                        onSelected: (value) => root.dictation.setModel(value)
                    }
                }
                SectionCaption {
                    width: parent.width
                    text: Texts.string("settings.dictation.engine.caption.cloud", Texts.language)
                }
            }
            Column {
                objectName: "needsKeyCard"
                visible: root.dictation.needsKey
                width: parent.width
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
                        text: root.dictation.needsKeyText
                    }
                }
                KitPushButton {
                    objectName: "needsKeyAction"
                    small: true
                    title: root.dictation.needsKeyAction
                    onClicked: root.dictation.showAIPage()
                }
            }
        }
    }
}
