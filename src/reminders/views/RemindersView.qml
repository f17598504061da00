pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The island's reminders panel: the composer card with its options row once there is text,
// the voice hint, then the overdue, upcoming and completed sections, or the empty state.
Item {
    id: root
    objectName: "remindersPage"

    required property RemindersPageModel page
    readonly property bool hasText: root.page.hasDraftText

    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: root.page.pageShown()

    Connections {
        target: root.page
        function onFocusRequested(): void { field.forceActiveFocus(); }
    }

    Column {
        id: composer
        width: parent.width
        topPadding: 10
        bottomPadding: 9
        leftPadding: 12
        rightPadding: 12

        Rectangle {
            id: card
            objectName: "composerCard"
            width: parent.width - 24
            height: cardColumn.height + 18
            radius: 13
            color: RemindersLook.composerFill(root.hasText)
            border.width: 1
            border.color: RemindersLook.composerBorder(root.hasText)
            clip: true
            Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
            Behavior on border.color { ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
            Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

            Column {
                id: cardColumn
                x: 11
                y: 9
                width: parent.width - 22
                spacing: 8

                Row {
                    id: inputRow
                    width: parent.width
                    spacing: 9

                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        Symbol {
                            objectName: "composerBell"
                            anchors.centerIn: parent
                            symbol: "bell.badge"
                            pixelSize: 12
                            tint: RemindersLook.reminderAccent
                            opacity: RemindersLook.bellColor(root.hasText).a
                            Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                        }
                    }
                    // The field at its half size: drawn at twice the size, scaled down (see Typography).
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 16 - 19 - 18
                        height: field.height * field.scale
                        TextField {
                            id: field
                            objectName: "reminderField"
                            width: parent.width / scale
                            scale: Typography.scaling(12.5)
                            transformOrigin: Item.TopLeft
                            padding: 0
                            text: root.page.draft
                            onTextEdited: root.page.draft = text
                            onAccepted: root.page.create()
                            placeholderText: Texts.string("reminders.placeholder", Texts.language)
                            placeholderTextColor: Qt.rgba(1, 1, 1, 0.4)
                            color: "white"
                            selectionColor: RemindersLook.alpha(RemindersLook.reminderAccent, 0.45)
                            selectedTextColor: "white"
                            cursorDelegate: Rectangle {
                                width: 2
                                color: RemindersLook.reminderAccent
                            }
                            font.family: Typography.family
                            font.pixelSize: Typography.pixelSize(12.5)
                            background: Item {}
                        }
                    }
                    KitButton {
                        objectName: "sendButton"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 19
                        height: 19
                        enabled: root.hasText
                        help: Texts.string("reminders.create", Texts.language)
                        onClicked: root.page.create()
                        Symbol {
                            objectName: "sendSymbol"
                            anchors.centerIn: parent
                            symbol: "arrow.up.circle.fill"
                            pixelSize: 19
                            tint: Qt.rgba(RemindersLook.sendColor(root.hasText).r, RemindersLook.sendColor(root.hasText).g, RemindersLook.sendColor(root.hasText).b, 1)
                            opacity: RemindersLook.sendColor(root.hasText).a
                        }
                    }
                }
                Rectangle {
                    objectName: "composerDivider"
                    visible: root.hasText
                    width: parent.width
                    height: 1
                    color: RemindersLook.white(0.1)
                }
                // Made with the first character: most openings show no options.
                Loader {
                    objectName: "optionsRow"
                    active: root.hasText
                    visible: root.hasText
                    opacity: root.hasText ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                    // The loader keeps the source and the panel for every later making.
                    Component.onCompleted: setSource("OptionsRow.qml", { page: root.page })
                }
            }
        }
        UiText {
            objectName: "voiceHint"
            x: 3
            width: parent.width - 30
            topPadding: 6
            text: Texts.string("reminders.voiceHint", Texts.language)
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.32)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
    }

    ListView {
        id: list
        objectName: "reminderList"
        anchors.top: composer.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: !root.page.empty
        clip: true
        spacing: 5
        bottomMargin: 10
        // Only the rows on screen are made; the rest as they scroll in.
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        model: root.page
        ScrollBar.vertical: KitScrollBar { objectName: "reminderScroller"; always: true }

        // The completed section's rows fade in and out as it opens and closes.
        add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140; easing.type: Easing.OutQuad } }
        remove: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 140; easing.type: Easing.OutQuad } }

        // A header, the completed toggle or a row, made from its file with the entry's values
        // bound, so that a changed reminder redraws its row in place.
        delegate: Loader {
            id: entry
            required property int type
            required property int kind
            required property string symbol
            required property string title
            required property int count
            required property string reminderID
            required property string markHelp
            required property string dueText
            required property string relativeText
            required property var chips
            required property bool offersSnooze
            required property string deleteHelp

            width: ListView.view.width
            Component.onCompleted: {
                if (entry.type === 2) {
                    entry.setSource("ReminderRow.qml", {
                        page: root.page, reminderID: entry.reminderID, kind: entry.kind, title: entry.title,
                        markHelp: entry.markHelp, dueText: entry.dueText, relativeText: entry.relativeText,
                        chips: entry.chips, offersSnooze: entry.offersSnooze, deleteHelp: entry.deleteHelp
                    });
                    const row = entry.item as ReminderRow;
                    row.title = Qt.binding(() => entry.title);
                    row.markHelp = Qt.binding(() => entry.markHelp);
                    row.dueText = Qt.binding(() => entry.dueText);
                    row.relativeText = Qt.binding(() => entry.relativeText);
                    row.chips = Qt.binding(() => entry.chips);
                    row.deleteHelp = Qt.binding(() => entry.deleteHelp);
                } else if (entry.type === 1) {
                    entry.setSource("CompletedToggle.qml", {
                        page: root.page, title: entry.title, tint: RemindersLook.sectionTint(entry.kind)
                    });
                    (entry.item as CompletedToggle).count = Qt.binding(() => entry.count);
                } else {
                    entry.setSource("SectionHeader.qml", {
                        symbol: entry.symbol, title: entry.title, tint: RemindersLook.sectionTint(entry.kind)
                    });
                    (entry.item as SectionHeader).count = Qt.binding(() => entry.count);
                }
            }
        }
    }

    Column {
        objectName: "emptyState"
        anchors.top: composer.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: root.page.empty
        leftPadding: 26
        rightPadding: 26
        bottomPadding: 14

        Item {
            width: parent.width - 52
            height: parent.height - 14
            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: 9

                Rectangle {
                    objectName: "emptyDisc"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 46
                    height: 46
                    radius: 23
                    color: RemindersLook.alpha(RemindersLook.reminderAccent, 0.12)
                    Symbol {
                        anchors.centerIn: parent
                        symbol: "bell.badge"
                        pixelSize: 19
                        tint: RemindersLook.reminderAccent
                        opacity: 0.85
                    }
                }
                UiText {
                    objectName: "emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    height: implicitHeight
                    text: Texts.string("reminders.empty.title", Texts.language)
                    size: 12
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.75)
                    elide: Text.ElideRight
                }
                UiText {
                    objectName: "emptyBody"
                    width: parent.width
                    height: implicitHeight
                    text: Texts.string("reminders.empty.body", Texts.language)
                    size: 10
                    color: Qt.rgba(1, 1, 1, 0.4)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.25
                }
            }
        }
    }
}
