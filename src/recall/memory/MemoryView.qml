pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall
import Vorlex.Settings.Controls

// The memory page of the settings: the header card with the switch; while memory is on, the
// retention card, the overview card and, while the management area is open, the question card
// and the entries card. It does not scroll: the settings page's scroll area holds it.
Column {
    id: root
    objectName: "memoryView"

    required property MemoryViewModel model

    spacing: 10
    Component.onCompleted: root.model.appear()
    Component.onDestruction: root.model.disappear()

    SettingsCard {
        objectName: "memoryHeaderCard"
        width: root.width
        spacing: 10

        Row {
            spacing: 6
            Symbol {
                objectName: "memoryHeaderSymbol"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "brain.head.profile"
                pixelSize: 14
                tint: MemoryLook.title
            }
            UiText {
                objectName: "memoryHeaderTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.string("settings.category.memory", Texts.language)
                size: 12
                weight: Font.DemiBold
                color: MemoryLook.title
            }
        }
        SettingsSwitch {
            objectName: "memorySwitch"
            width: parent.width
            text: Texts.string("memory.toggle", Texts.language)
            checked: root.model.enabled
            onToggled: root.model.setEnabled(checked)
        }
        MemoryCaption {
            objectName: "memoryCaption"
            width: parent.width
            text: Texts.string("memory.caption", Texts.language)
        }
        MemoryCaption {
            objectName: "memoryDisabledCaption"
            visible: !root.model.enabled
            width: parent.width
            text: root.model.disabledCaption
        }
    }

    SettingsCard {
        objectName: "memoryRetentionCard"
        visible: root.model.enabled
        width: root.width
        spacing: 10

        Column {
            width: parent.width
            spacing: 4
            UiText {
                text: Texts.string("memory.retention.title", Texts.language)
                size: 10.5
                weight: Font.Medium
                color: MemoryLook.retentionTitle
            }
            SettingsPicker {
                objectName: "memoryRetention"
                model: root.model.retentionTitles
                currentIndex: root.model.retentionIndex
                Accessible.name: Texts.string("memory.retention.title", Texts.language)
                onActivated: index => root.model.chooseRetention(index)
            }
            MemoryCaption {
                width: parent.width
                text: Texts.string("memory.retention.caption", Texts.language)
            }
        }
    }

    SettingsCard {
        objectName: "memoryOverviewCard"
        visible: root.model.enabled
        width: root.width
        spacing: 10

        Column {
            width: parent.width
            spacing: 8

            Item {
                width: parent.width
                height: Math.max(heading.height, manage.height)
                Column {
                    id: heading
                    width: parent.width - manage.width - 8
                    spacing: 3
                    UiText {
                        text: Texts.string("memory.summary.title", Texts.language)
                        size: 12
                        weight: Font.DemiBold
                        color: MemoryLook.title
                    }
                    MemoryCaption {
                        objectName: "memoryStatus"
                        width: parent.width
                        text: root.model.statusLine
                    }
                }
                MemoryButton {
                    id: manage
                    objectName: "memoryManage"
                    anchors.right: parent.right
                    text: root.model.manageTitle
                    onClicked: root.model.toggleManaging()
                }
            }
            Row {
                objectName: "memoryPreparing"
                visible: root.model.showsPreparing
                spacing: 6
                MemorySpinner {
                    anchors.verticalCenter: parent.verticalCenter
                }
                MemoryCaption {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.string("memory.summary.preparing", Texts.language)
                }
            }
            Item {
                objectName: "memoryError"
                visible: root.model.lastError.length > 0
                width: parent.width
                height: Math.max(errorSymbol.height, errorText.height)
                Symbol {
                    id: errorSymbol
                    symbol: "exclamationmark.circle.fill"
                    pixelSize: 12
                    tint: MemoryLook.errorSymbol
                }
                MemoryCaption {
                    id: errorText
                    objectName: "memoryErrorText"
                    x: errorSymbol.width + 6
                    width: parent.width - x
                    text: root.model.lastError
                }
            }
        }
    }

    Column {
        objectName: "memoryManagement"
        visible: root.model.enabled && root.model.managing
        width: root.width
        spacing: 10
        MemoryQuestionCard {
            width: parent.width
            model: root.model
        }
        MemoryEntriesCard {
            width: parent.width
            model: root.model
        }
    }
}
