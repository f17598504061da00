import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// The stored conversations: the new-chat row, then one row per session, newest first, or a
// short note when there are none.
Column {
    id: root

    required property ChatPageModel page

    topPadding: 8
    bottomPadding: 6
    leftPadding: 10
    rightPadding: 10
    spacing: 2

    Item {
        width: root.width - 20
        height: newChat.implicitHeight + 4
        NewChatRow {
            id: newChat
            objectName: "newChatRow"
            width: parent.width
            height: implicitHeight
            onClicked: root.page.newChat()
        }
    }
    UiText {
        objectName: "historyEmpty"
        visible: root.page.historyEmpty
        width: root.width - 20
        topPadding: 18
        bottomPadding: 18
        horizontalAlignment: Text.AlignHCenter
        text: Texts.string("chat.history.empty", Texts.language)
        size: 11.5
        color: Qt.rgba(1, 1, 1, 0.45)
    }
    Repeater {
        model: root.page.sessions
        delegate: SessionRow {
            width: parent ? parent.width - 20 : 0
            height: implicitHeight
        }
        onItemAdded: (index, item) => {
            const row = item as SessionRow;
            row.clicked.connect(() => root.page.openSession(row.sessionID));
            row.deleteRequested.connect(() => root.page.deleteSession(row.sessionID));
        }
    }
}
