import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall

// One remembered fact: its text over its detail line, and the button that forgets it.
Rectangle {
    id: root
    objectName: "memoryEntryRow"

    required property string entryID
    required property string entryText
    required property string detail
    required property bool old

    signal forget(string id)

    height: texts.height + 14
    radius: 7
    color: MemoryLook.rowFill

    Column {
        id: texts
        x: 9
        y: 7
        width: root.width - 18 - trash.width - 8
        spacing: 2
        UiText {
            objectName: "memoryEntryText"
            width: parent.width
            text: root.entryText
            size: 11.5
            color: MemoryLook.entryText
            wrapMode: Text.Wrap
        }
        UiText {
            objectName: "memoryEntryDetail"
            width: parent.width
            text: root.detail
            size: 9.5
            color: MemoryLook.detail(root.old)
            wrapMode: Text.Wrap
        }
    }
    KitButton {
        id: trash
        objectName: "memoryForget"
        x: root.width - 9 - width
        y: 7
        width: 14
        height: 14
        help: Texts.string("memory.item.forget", Texts.language)
        onClicked: root.forget(root.entryID)
        Symbol {
            anchors.centerIn: parent
            symbol: "trash"
            pixelSize: 10
            tint: "white"
            opacity: MemoryLook.forgetSymbol.a
        }
    }
}
