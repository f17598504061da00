import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Vorlex.Platform.Quick
import Vorlex.State.Views

// The island's chat page: the conversation (or the stored sessions), the files waiting to be
// sent and the composer. Everything it shows and does comes from `page`.
Item {
    id: root

    required property ChatPageModel page

    implicitHeight: column.implicitHeight
    // Arabic mirrors the page: the user's bubbles go to the left, the composer runs right to left.
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: {
        root.page.pageShown();
        conversationArea.showEnd(false);
    }
    Component.onDestruction: root.page.pageHidden()

    Connections {
        target: root.page
        function onFocusRequested(): void { field.forceActiveFocus(); }
        function onScrollToBottom(animated: bool): void { conversationArea.showEnd(animated); }
    }

    Column {
        id: column
        width: root.width

        ScrollArea {
            id: historyArea
            objectName: "historyArea"
            width: root.width
            height: root.page.scrollAreaHeight
            visible: root.page.historyShown

            ChatHistoryList {
                width: historyArea.width
                page: root.page
                onHeightChanged: root.page.reportContentHeight(ChatPageModel.Area.history, height)
                onVisibleChanged: root.page.reportContentHeight(ChatPageModel.Area.history, height)
            }
        }

        ScrollArea {
            id: conversationArea
            objectName: "conversationArea"
            width: root.width
            height: root.page.scrollAreaHeight
            visible: root.page.conversationShown
            onVisibleChanged: {
                root.page.conversationVisibilityChanged(visible);
                if (visible)
                    showEnd(false);
            }

            Column {
                width: conversationArea.width
                topPadding: 8
                bottomPadding: 6
                leftPadding: 14
                rightPadding: 14
                spacing: 7
                onHeightChanged: root.page.reportContentHeight(ChatPageModel.Area.conversation, height)
                onVisibleChanged: root.page.reportContentHeight(ChatPageModel.Area.conversation, height)

                Repeater {
                    model: root.page.messages
                    delegate: ChatBubble {
                        width: parent ? parent.width - 28 : 0
                    }
                }
                TypingBubble {
                    objectName: "typing"
                    width: conversationArea.width - 28
                    visible: root.page.typingShown
                    trailing: root.page.typingTrailing
                }
            }
        }

        Flickable {
            id: strip
            objectName: "attachmentStrip"
            width: parent.width
            height: 34
            visible: root.page.stripShown
            contentWidth: chips.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            onContentWidthChanged: contentX = Math.max(0, contentWidth - width)

            Row {
                id: chips
                height: parent.height
                leftPadding: 14
                rightPadding: 14
                spacing: 6
                Repeater {
                    model: root.page.pending
                    delegate: PendingAttachmentChip {
                        y: 6
                    }
                    onItemAdded: (index, item) => {
                        const chip = item as PendingAttachmentChip;
                        chip.remove.connect(() => root.page.removeAttachment(chip.attachmentID));
                    }
                }
            }
        }

        Item {
            objectName: "composer"
            width: parent.width
            height: 48
            visible: root.page.composerShown

            Row {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8

                IconButton {
                    objectName: "attach"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "paperclip"
                    help: Texts.string("chat.attach", Texts.language)
                    onClicked: {
                        root.page.attachPanelOpening();
                        attachPanel.open();
                    }
                }
                TextField {
                    id: field
                    objectName: "chatField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 18 - 20 - 16
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 7
                    bottomPadding: 7
                    text: root.page.draft
                    onTextEdited: root.page.draft = text
                    onAccepted: root.page.send()
                    placeholderText: Texts.string("chat.placeholder", Texts.language)
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.4)
                    color: "white"
                    selectionColor: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Typography.family
                    font.pixelSize: Typography.pixels(12.5)
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.1)
                    }
                }
                SendButton {
                    objectName: "send"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: root.page.canSend
                    onClicked: root.page.send()
                }
            }
        }
    }

    FileDialog {
        id: attachPanel
        fileMode: FileDialog.OpenFiles
        title: Texts.string("chat.attach.prompt", Texts.language)
        nameFilters: [Texts.string("chat.attach.types", Texts.language) + " (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff *.pdf *.txt *.md *.json *.csv)"]
        onAccepted: root.page.addFiles(selectedFiles)
    }

    component ScrollArea: Flickable {
        id: area
        contentWidth: width
        contentHeight: contentItem.childrenRect.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        function showEnd(animated: bool): void {
            const end = Math.max(0, area.contentHeight - area.height);
            scroller.stop();
            if (animated) {
                scroller.to = end;
                scroller.start();
            } else {
                area.contentY = end;
            }
        }

        NumberAnimation {
            id: scroller
            target: area
            property: "contentY"
            duration: 200
            easing.type: Easing.OutQuad
        }
    }
}
