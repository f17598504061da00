pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The personalization category: the toggle; while it is on, the cards about the user, the
// personality, the format and the notes, and reset once the profile holds anything; then,
// always, the memory page.
Column {
    id: root
    objectName: "personalizationPage"

    required property SettingsView settings
    readonly property PersonalizationSection section: root.settings.personal
    // Set when the page is first in view: the memory is read from then on, not while the page
    // is made ahead, hidden, and its view comes a frame after that first showing.
    property bool seen: false

    spacing: 10
    onVisibleChanged: if (root.visible) root.seen = true
    Component.onCompleted: if (root.visible) root.seen = true

    component SaveButton: KitPushButton {
        property bool dirty
        small: true
        title: SettingsRowsLook.saveTitle(Texts.language)
        tint: SettingsRowsLook.saveTint(dirty)
        enabled: SettingsRowsLook.saveEnabled(dirty, false)
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "personalizationToggleCard"
            width: root.width
            spacing: 8
            SettingsSwitch {
                objectName: "personalizationSwitch"
                width: parent.width
                text: Texts.string("settings.personalization.toggle", Texts.language)
                checked: root.section.enabled
                onToggled: root.section.setEnabled(checked)
            }
            SectionCaption {
                objectName: "personalizationDisabledCaption"
                visible: !root.section.enabled
                width: parent.width
                text: Texts.string("settings.personalization.disabledCaption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "aboutYouCard"
            visible: root.section.enabled
            width: root.width
            spacing: 10
            SectionTitle {
                text: Texts.string("settings.personalization.about.title", Texts.language)
                symbol: "person.text.rectangle"
            }
            Repeater {
                model: 1
                delegate: LabeledField {
                    width: parent.width
                    title: Texts.string("settings.personalization.nickname.field", Texts.language)
                    SaveTextFieldRow {
                        objectName: "nicknameRow"
                        text: root.settings.nicknameDraft
                        placeholder: Texts.string("settings.personalization.nickname.placeholder", Texts.language)
                        limit: 60
                        dirty: root.section.nicknameDirty
                        onEdited: (text) => root.settings.nicknameDraft = text
                        onSave: root.section.commitNickname()
                    }
                }
            }
            Repeater {
                model: 1
                delegate: LabeledField {
                    width: parent.width
                    title: Texts.string("settings.personalization.occupation.field", Texts.language)
                    SaveTextFieldRow {
                        objectName: "occupationRow"
                        text: root.settings.occupationDraft
                        placeholder: Texts.string("settings.personalization.occupation.placeholder", Texts.language)
                        limit: 120
                        dirty: root.section.occupationDirty
                        onEdited: (text) => root.settings.occupationDraft = text
                        onSave: root.section.commitOccupation()
                    }
                }
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.personalization.occupation.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "personalityCard"
            visible: root.section.enabled
            width: root.width
            spacing: 10
            SectionTitle {
                text: Texts.string("settings.personalization.personality.title", Texts.language)
                symbol: "theatermasks"
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: 1
                    delegate: LabeledField {
                        width: parent.width
                        title: Texts.string("settings.personalization.personality.field", Texts.language)
                        ChoiceCards {
                            objectName: "personalityChoices"
                            choices: root.section.personalityChoices
                            selection: root.section.personality
                            onSelected: (value) => root.section.selectPersonality(value)
                        }
                    }
                }
                Repeater {
                    model: 1
                    delegate: Row {
                        objectName: "customPersonalityActions"
                        visible: !root.section.editorOpen
                        spacing: 8
                        KitPushButton {
                            objectName: "customCreate"
                            visible: root.section.createShown
                            small: true
                            title: Texts.string("settings.personalization.custom.create", Texts.language)
                            onClicked: root.section.startNewCustom()
                        }
                        KitPushButton {
                            objectName: "customEdit"
                            visible: root.section.editShown
                            small: true
                            title: Texts.string("common.edit", Texts.language)
                            onClicked: root.section.editSelected()
                        }
                        KitPushButton {
                            objectName: "customDelete"
                            visible: root.section.editShown
                            small: true
                            destructive: true
                            title: Texts.string("common.delete", Texts.language)
                            onClicked: root.section.deleteSelected()
                        }
                    }
                }
                SectionCaption {
                    objectName: "customFullCaption"
                    visible: root.section.fullShown
                    width: parent.width
                    text: root.section.fullCaption
                }
                // The editor is made when it opens: most showings never open it.
                Column {
                    id: editorHost
                    width: parent.width
                    Repeater {
                        model: root.section.editorOpen ? 1 : 0
                        delegate: Rectangle {
                            objectName: "customPersonalityEditor"
                            width: editorHost.width
                            height: editor.implicitHeight + 18
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.05)
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.12)
                            Column {
                                id: editor
                                x: 9
                                y: 9
                                width: parent.width - 18
                                spacing: 7
                                UiText {
                                    objectName: "customEditorTitle"
                                    text: root.section.editorTitle
                                    size: 11
                                    weight: Font.DemiBold
                                    color: Qt.rgba(1, 1, 1, 0.85)
                                }
                                SettingsTextField {
                                    objectName: "customNameField"
                                    width: parent.width
                                    text: root.section.draftName
                                    placeholder: Texts.string("settings.personalization.custom.namePlaceholder", Texts.language)
                                    limit: 40
                                    fontSize: 11.5
                                    onEdited: (text) => root.section.setDraftName(text)
                                }
                                TextEditorField {
                                    objectName: "customInstructionEditor"
                                    width: parent.width
                                    text: root.section.draftInstruction
                                    placeholder: Texts.string("settings.personalization.custom.instructionPlaceholder", Texts.language)
                                    limit: 600
                                    editorHeight: 76
                                    onEdited: (text) => root.section.setDraftInstruction(text)
                                }
                                Row {
                                    spacing: 8
                                    KitPushButton {
                                        objectName: "customSave"
                                        small: true
                                        enabled: root.section.draftSavable
                                        title: SettingsRowsLook.saveTitle(Texts.language)
                                        onClicked: root.section.saveCustom()
                                    }
                                    KitPushButton {
                                        objectName: "customCancel"
                                        small: true
                                        title: Texts.string("common.cancel", Texts.language)
                                        onClicked: root.section.cancelCustom()
                                    }
                                }
                                SectionCaption {
                                    width: parent.width
                                    text: Texts.string("settings.personalization.custom.caption", Texts.language)
                                }
                            }
                        }
                    }
                }
            }
            // Below the fold: made in the frame after the first.
            Repeater {
                model: stages.stage >= 1 ? 1 : 0
                delegate: LabeledField {
                    width: parent.width
                    title: Texts.string("settings.personalization.traits.field", Texts.language)
                    TextEditorField {
                        objectName: "traitsEditor"
                        text: root.settings.traitsDraft
                        placeholder: Texts.string("settings.personalization.traits.placeholder", Texts.language)
                        limit: 1500
                        editorHeight: 62
                        dirty: root.section.traitsDirty
                        onEdited: (text) => root.settings.traitsDraft = text
                    }
                }
            }
            Repeater {
                model: stages.stage >= 1 ? 1 : 0
                delegate: SettingsFlowLayout {
                    objectName: "traitChips"
                    width: parent.width
                    spacing: 5
                    Repeater {
                        model: root.section.traitChips
                        delegate: CapsuleChip {
                            required property var modelData
                            label: modelData.label
                            symbol: modelData.symbol
                            selected: modelData.selected
                            onClicked: root.section.toggleTrait(modelData.label)
                        }
                    }
                }
            }
            Repeater {
                model: stages.stage >= 1 ? 1 : 0
                delegate: SaveButton {
                    objectName: "traitsSave"
                    anchors.right: parent.right
                    dirty: root.section.traitsDirty
                    onClicked: {
                        root.section.commitTraits();
                        SettingsRowsLook.endEditing(root.Window.window);
                    }
                }
            }
        }
    }

    // Below the fold, a frame each: the rest of the personality card (above), the next cards,
    // then the memory page.
    FrameStages {
        id: stages
        count: 3
    }
    Repeater {
        model: stages.stage >= 2 ? 1 : 0
        delegate: SettingsCard {
            objectName: "formatCard"
            visible: root.section.enabled
            width: root.width
            spacing: 10
            SectionTitle {
                text: Texts.string("settings.personalization.format.title", Texts.language)
                symbol: "text.alignleft"
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.personalization.length.field", Texts.language)
                ChoiceCards {
                    objectName: "lengthChoices"
                    choices: root.section.lengthChoices
                    selection: root.section.length
                    onSelected: (value) => root.section.setLength(value)
                }
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.personalization.length.caption", Texts.language)
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.personalization.address.field", Texts.language)
                ChoiceCards {
                    objectName: "addressChoices"
                    choices: root.section.addressChoices
                    selection: root.section.address
                    onSelected: (value) => root.section.setAddress(value)
                }
            }
        }
    }

    Repeater {
        model: stages.stage >= 2 ? 1 : 0
        delegate: SettingsCard {
            id: notesCard
            objectName: "moreAboutCard"
            visible: root.section.enabled
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.personalization.more.field", Texts.language)
                TextEditorField {
                    objectName: "aboutEditor"
                    text: root.settings.aboutDraft
                    placeholder: Texts.string("settings.personalization.more.placeholder", Texts.language)
                    limit: 1500
                    editorHeight: 92
                    dirty: root.section.aboutDirty
                    onEdited: (text) => root.settings.aboutDraft = text
                }
            }
            SaveButton {
                objectName: "aboutSave"
                anchors.right: parent.right
                dirty: root.section.aboutDirty
                onClicked: {
                    root.section.commitAbout();
                    SettingsRowsLook.endEditing(root.Window.window);
                }
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.personalization.more.caption", Texts.language)
            }
            Repeater {
                model: root.section.devMode ? 1 : 0
                delegate: KitDisclosureGroup {
                    objectName: "promptPreviewGroup"
                    width: notesCard.width - 22
                    title: Texts.string("settings.personalization.devPreview", Texts.language)
                    UiText {
                        objectName: "promptPreview"
                        topPadding: 4
                        width: parent.width
                        text: root.section.promptPreview
                        family: Typography.monoFamily
                        size: 9.5
                        color: Qt.rgba(1, 1, 1, 0.6)
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    Repeater {
        model: stages.stage >= 2 ? 1 : 0
        delegate: SettingsCard {
            objectName: "resetPersonalizationCard"
            visible: root.section.enabled && root.section.resetShown
            width: root.width
            spacing: 8
            KitPushButton {
                objectName: "personalizationReset"
                small: true
                destructive: true
                title: Texts.string("settings.personalization.reset", Texts.language)
                onClicked: root.section.reset()
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.personalization.reset.caption", Texts.language)
            }
        }
    }

    FrameStages {
        id: memoryStages
        count: root.seen ? 1 : 0
    }
    Repeater {
        model: stages.stage >= 3 && memoryStages.stage >= 1 ? 1 : 0
        delegate: MemoryView {
            id: memory
            width: root.width
            model: root.section.memory
            // The page is kept while another category is shown: the memory is read while it
            // is in view, as when it was made.
            onVisibleChanged: memory.visible ? memory.model.appear() : memory.model.disappear()
        }
    }
}
