pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall
import Vorlex.Settings.Controls

// The entries card: the title with the entry count, the tidy and delete-all buttons, a row for
// every entry (newest first) or the empty caption, and the row that adds a fact by hand.
SettingsCard {
    id: root
    objectName: "memoryEntriesCard"

    required property MemoryViewModel model

    spacing: 10

    Column {
        width: parent.width
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(title.height, buttons.height)
            UiText {
                id: title
                objectName: "memoryListTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.listTitle
                size: 12
                weight: Font.DemiBold
                color: MemoryLook.title
            }
            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 8
                MemoryButton {
                    objectName: "memoryCompact"
                    visible: root.model.showsCompact
                    enabled: !root.model.working
                    text: Texts.string("memory.list.compact", Texts.language)
                    help: Texts.string("memory.list.compact.help", Texts.language)
                    onClicked: root.model.consolidate()
                }
                MemoryButton {
                    objectName: "memoryDeleteAll"
                    visible: root.model.showsDeleteAll
                    destructive: true
                    text: Texts.string("memory.list.deleteAll", Texts.language)
                    onClicked: root.model.deleteAll()
                }
            }
        }

        MemoryCaption {
            objectName: "memoryListEmpty"
            visible: !root.model.showsDeleteAll
            width: parent.width
            text: Texts.string("memory.list.empty", Texts.language)
        }
        // The rows, made only while the card shows and only as far down as the page shows
        // them; the rest stand in as space of their estimated height.
        Item {
            objectName: "memoryRows"
            visible: root.model.showsDeleteAll
            width: parent.width
            height: rowColumn.height + root.model.entries.hidden * MemoryLook.rowEstimate
            VisibleSpan {
                id: span
                anchors.fill: parent
                onSpanChanged: root.model.entries.reveal(rowColumn.height, span.shownBottom)
            }
            Column {
                id: rowColumn
                width: parent.width
                spacing: 8
                onHeightChanged: root.model.entries.reveal(rowColumn.height, span.shownBottom)
                Repeater {
                    model: root.visible ? root.model.entries : null
                    delegate: MemoryEntryRow {
                        width: rowColumn.width
                        onForget: id => root.model.forget(id)
                    }
                }
            }
        }

        Row {
            width: parent.width
            spacing: 6
            SettingsTextField {
                objectName: "memoryAddField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - add.width - 6
                text: root.model.state.memoryAddDraft
                placeholder: Texts.string("memory.add.placeholder", Texts.language)
                fontSize: 11.5
                onEdited: text => root.model.state.memoryAddDraft = text
                onSubmit: root.model.addEntry()
            }
            MemoryButton {
                id: add
                objectName: "memoryAdd"
                anchors.verticalCenter: parent.verticalCenter
                enabled: root.model.canAdd
                text: Texts.string("common.add", Texts.language)
                onClicked: root.model.addEntry()
            }
        }
    }
}
