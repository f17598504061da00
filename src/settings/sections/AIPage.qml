pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The AI category: the prompt card after a refused request, the provider cards with the key
// block, then the model and effort cards, or the on-device models for the local provider.
Column {
    id: root
    objectName: "aiPage"

    required property SettingsView settings
    readonly property AIPageSection ai: root.settings.ai
    readonly property LocalModelsSection models: root.settings.localModels

    spacing: 10


    // The prompt after a refused request: made when first asked for, then kept for its fade.
    Connections {
        target: root.ai
        function onChanged() {
            if (root.ai.promptShown)
                prompt.wanted = true;
        }
    }
    Repeater {
        id: prompt
        property bool wanted: root.ai.promptShown
        model: prompt.wanted ? 1 : 0
        delegate: Rectangle {
            objectName: "apiKeyPromptCard"
            visible: opacity > 0
            opacity: root.ai.promptShown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            width: root.width
            height: visible ? promptRow.implicitHeight + 16 : 0
            radius: 8
            color: Qt.rgba(root.ai.promptTint.r, root.ai.promptTint.g, root.ai.promptTint.b, 0.12)
            border.width: 1
            border.color: Qt.rgba(root.ai.promptTint.r, root.ai.promptTint.g, root.ai.promptTint.b, 0.35)

            Row {
                id: promptRow
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8
                Symbol {
                    y: 1
                    symbol: "key.fill"
                    pixelSize: 11
                    tint: root.ai.promptTint
                }
                Column {
                    width: parent.width - 19
                    spacing: 2
                    UiText {
                        objectName: "apiKeyPromptTitle"
                        width: parent.width
                        text: Texts.string("apiKey.prompt.title", Texts.language)
                        size: 11.5
                        weight: Font.DemiBold
                        color: Qt.rgba(1, 1, 1, 0.95)
                        wrapMode: Text.WordWrap
                    }
                    UiText {
                        width: parent.width
                        text: root.ai.promptBody(Texts.language)
                        size: 10.5
                        color: Qt.rgba(1, 1, 1, 0.7)
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "providerCard"
            width: root.width
            spacing: 8

            SectionTitle {
                text: Texts.string("settings.provider.field", Texts.language)
                symbol: "cpu"
            }
            Row {
                id: cards
                width: parent.width
                spacing: 4
                Repeater {
                    model: root.ai.providerCards
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        readonly property bool selected: modelData.provider === root.ai.provider
                        objectName: "providerCard_" + modelData.provider
                        width: (cards.width - 16) / 5
                        height: cardTitle.implicitHeight + 18
                        radius: 8
                        color: root.ai.cardFill(card.selected)
                        border.width: 1
                        border.color: root.ai.cardStroke(card.selected)
                        enabled: root.ai.cardsEnabled
                        UiText {
                            id: cardTitle
                            objectName: "providerCardTitle"
                            anchors.centerIn: parent
                            width: parent.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            text: card.modelData.title
                            size: 11.5
                            weight: root.ai.cardTitleWeight(card.selected)
                            color: Qt.rgba(1, 1, 1, root.ai.cardTitleOpacity(card.selected))
                            elide: Text.ElideRight
                        }
                        KitButton {
                            anchors.fill: parent
                            onClicked: root.ai.selectProvider(card.modelData.provider)
                        }
                    }
                }
            }
            SectionCaption {
                visible: root.ai.local
                width: parent.width
                text: Texts.string("settings.provider.local.caption", Texts.language)
            }
            Column {
                visible: !root.ai.local
                width: parent.width
                spacing: 8
                Item {
                    width: parent.width
                    height: 3
                    Rectangle {
                        y: 2
                        width: parent.width
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.08)
                    }
                }
                Repeater {
                    model: 1
                    delegate: LabeledField {
                        width: parent.width
                        title: root.ai.keyFieldTitle(Texts.language)
                        Row {
                            width: parent.width
                            spacing: 8
                            SaveTextFieldRow {
                                objectName: "apiKeyField"
                                width: parent.width - (busy.visible ? busy.width + 8 : 0)
                                text: root.settings.apiKey
                                placeholder: root.ai.placeholder
                                secure: true
                                disabled: root.ai.saving
                                dirty: root.ai.keyDirty
                                onEdited: (text) => root.settings.apiKey = text
                                onSave: root.ai.saveAPIKey()
                            }
                            KitBusyIndicator {
                                id: busy
                                objectName: "apiKeyBusy"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: root.ai.saving
                                running: visible
                            }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Symbol {
                        y: 1
                        symbol: root.ai.statusSymbol
                        pixelSize: 11
                        tint: root.ai.statusColour
                    }
                    SectionCaption {
                        objectName: "apiKeyStatus"
                        width: parent.width - 17
                        text: Texts.string(root.ai.statusKey, Texts.language)
                    }
                }
                KitLink {
                    objectName: "apiKeyConsole"
                    // At the leading edge, which a column does not mirror.
                    anchors.left: parent.left
                    title: root.ai.consoleText
                    url: root.ai.console
                    size: 10
                }
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "modelCard"
            visible: !root.ai.local
            width: root.width
            spacing: 10
            SectionTitle {
                text: Texts.string("settings.model.title", Texts.language)
                symbol: "brain"
            }
            ChoiceCards {
                width: parent.width
                choices: root.ai.modelChoices
                selection: root.ai.model
                disabled: root.ai.keyMissing
                onSelected: (value) => root.ai.setModel(value)
            }
            SectionCaption {
                visible: root.ai.keyMissing
                width: parent.width
                text: Texts.string("settings.model.needsKey", Texts.language)
            }
            SectionCaption {
                visible: root.ai.realtimeModel
                width: parent.width
                text: Texts.string("settings.voicechat.caption", Texts.language)
            }
        }
    }

    // The effort card, below the fold, is made in the frame after the first.
    FrameStages {
        id: stages
    }
    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "effortCard"
            visible: root.ai.effortShown
            width: root.width
            spacing: 10
            SectionTitle {
                text: Texts.string("settings.effort.field", Texts.language)
                symbol: "speedometer"
            }
            ChoiceChips {
                width: parent.width
                choices: root.ai.effortChoices
                selection: root.ai.effort
                disabled: root.ai.keyMissing
                onSelected: (value) => root.ai.setEffort(value)
            }
            SectionCaption {
                width: parent.width
                text: root.ai.effortCaption(Texts.language)
            }
        }
    }

    // The on-device models, made only while the local provider is chosen.
    Repeater {
        model: root.ai.local ? 1 : 0
        delegate: SettingsCard {
            objectName: "localModelsCard"
            width: root.width
            spacing: 10
            onVisibleChanged: if (visible) root.models.refresh()
            Component.onCompleted: if (visible) root.models.refresh()
            SectionTitle {
                text: Texts.string("settings.offline.title", Texts.language)
                symbol: "arrow.down.circle"
            }
            Repeater {
                model: root.models
                delegate: LocalModelRow {
                    width: parent.width
                    section: root.models
                }
            }
            NoticeRow {
                objectName: "localModelNotice"
                visible: root.models.noticeShown
                width: parent.width
                text: Texts.string("settings.offline.notDownloaded", Texts.language)
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.offline.caption", Texts.language)
            }
        }
    }
}
