import QtQuick
import QtQuick.Controls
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
        root.showNewest(false);
    }
    Component.onDestruction: root.page.pageHidden()

    Connections {
        target: root.page
        function onFocusRequested(): void { field.forceActiveFocus(); }
        function onScrollToBottom(animated: bool): void { root.showNewest(animated); }
    }

    // Scrolls the conversation to its newest row, as the page decides.
    function showNewest(animated: bool): void {
        let lastBottom = -1;
        const last = bubbles.itemAt(bubbles.count - 1);
        if (last !== null)
            lastBottom = last.y + last.height;
        const target = root.page.scrollTarget(typing.y + typing.height, lastBottom, conversationArea.contentHeight,
                                              conversationArea.height);
        if (target >= 0)
            conversationArea.scrollTo(target, animated);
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
                    root.showNewest(false);
            }

            Column {
                id: conversation
                width: conversationArea.width
                topPadding: 8
                bottomPadding: 6
                leftPadding: 14
                rightPadding: 14
                spacing: 7
                onHeightChanged: root.page.reportContentHeight(ChatPageModel.Area.conversation, height)
                onVisibleChanged: root.page.reportContentHeight(ChatPageModel.Area.conversation, height)

                Repeater {
                    id: bubbles
                    model: root.page.messages
                    delegate: ChatBubble {
                        width: parent ? parent.width - 28 : 0
                    }
                }
                TypingBubble {
                    id: typing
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
            // At least as wide as the strip, so that the chips keep to the leading side.
            contentWidth: Math.max(chips.implicitWidth, width)
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            onContentWidthChanged: showStart()
            onWidthChanged: showStart()
            onVisibleChanged: showStart()

            function showStart(): void { contentX = root.page.stripStart(chips.implicitWidth, width); }

            Row {
                id: chips
                objectName: "attachmentChips"
                anchors.left: parent.left
                height: strip.height
                leftPadding: 14
                rightPadding: 14
                spacing: 6
                Repeater {
                    model: root.page.pending
                    delegate: PendingAttachmentChip {
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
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
                    onClicked: root.page.pickAttachments()
                }
                // The field at its half size: drawn at twice the size, scaled down (see Typography).
                Item {
                    id: fieldFrame
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 18 - 20 - 16
                    height: field.height * field.scale
                    TextField {
                        id: field
                        objectName: "chatField"
                        width: fieldFrame.width / scale
                        scale: Typography.scaling(12.5)
                        transformOrigin: Item.TopLeft
                        leftPadding: 12 / scale
                        rightPadding: 12 / scale
                        topPadding: 7 / scale
                        bottomPadding: 7 / scale
                        text: root.page.draft
                        onTextEdited: root.page.draft = text
                        onAccepted: root.page.send()
                        placeholderText: Texts.string("chat.placeholder", Texts.language)
                        placeholderTextColor: Qt.rgba(1, 1, 1, 0.4)
                        color: "white"
                        selectionColor: Qt.rgba(1, 1, 1, 0.3)
                        font.family: Typography.family
                        font.pixelSize: Typography.pixelSize(12.5)
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.rgba(1, 1, 1, 0.1)
                        }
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

    component ScrollArea: Flickable {
        id: area
        contentWidth: width
        contentHeight: contentItem.childrenRect.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar { objectName: area.objectName + "Scroller" }

        function scrollTo(target: real, animated: bool): void {
            scroller.stop();
            if (animated) {
                scroller.to = target;
                scroller.start();
            } else {
                area.contentY = target;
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
