pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Recall.Clipboard

// The island's clipboard page: the history, newest first, with the footer's hint and clear
// button, or the empty state. The page model decides; this lays out and animates.
Item {
    id: root
    objectName: "clipboardView"

    required property ClipboardPageModel page

    Component.onCompleted: root.page.pageShown()

    Column {
        objectName: "emptyState"
        visible: root.page.empty
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 6
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "doc.on.clipboard"
            opacity: 0.3
            pixelSize: 22
        }
        UiText {
            objectName: "emptyTitle"
            width: parent.width
            height: implicitHeight
            horizontalAlignment: Text.AlignHCenter
            text: Texts.string("clipboard.empty.title", Texts.language)
            size: 11.5
            color: Qt.rgba(1, 1, 1, 0.45)
        }
        UiText {
            objectName: "emptyBody"
            width: parent.width
            height: implicitHeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.string("clipboard.empty.body", Texts.language)
            size: 10
            color: Qt.rgba(1, 1, 1, 0.3)
        }
    }

    ListView {
        id: list
        objectName: "clipboardList"
        visible: !root.page.empty
        anchors.top: parent.top
        anchors.bottom: footer.top
        width: parent.width
        clip: true
        spacing: 3
        topMargin: 8
        bottomMargin: 8
        leftMargin: 10
        rightMargin: 10
        boundsBehavior: Flickable.StopAtBounds
        model: root.page
        ScrollBar.vertical: KitScrollBar {}
        delegate: ClipboardRow {
            id: row
            objectName: "clipboardRow"
            width: list.width - 20
            height: row.implicitHeight
            onPicked: root.page.pick(row.index)
            onDeleted: root.page.remove(row.index)
            onPointerEntered: (screenPoint) => root.page.hover(row.index, screenPoint)
        }

        NumberAnimation {
            id: centring
            target: list
            property: "contentY"
            duration: 120
            easing.type: Easing.OutQuad
        }
        Connections {
            target: root.page
            function onScrollRequested(row: int): void {
                const from = list.contentY;
                list.positionViewAtIndex(row, ListView.Center);
                const to = list.contentY;
                centring.stop();
                list.contentY = from;
                centring.from = from;
                centring.to = to;
                centring.start();
            }
        }
    }

    Item {
        id: footer
        objectName: "footer"
        visible: !root.page.empty
        anchors.bottom: parent.bottom
        width: parent.width
        height: visible ? clearButton.height + 9 : 0
        UiText {
            objectName: "hint"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: clearButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: clearButton.verticalCenter
            height: implicitHeight
            text: Texts.string("clipboard.hint", Texts.language)
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.35)
            elide: Text.ElideRight
        }
        KitButton {
            id: clearButton
            objectName: "clearButton"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.top: parent.top
            implicitWidth: clearLabel.implicitWidth
            implicitHeight: clearLabel.implicitHeight + 4
            onClicked: root.page.clear()
            UiText {
                id: clearLabel
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                text: Texts.string("clipboard.clear", Texts.language)
                size: 10
                weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.5)
            }
        }
    }
}
