import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall.Clipboard

// One entry of the clipboard page: thumbnail, summary over the meta line, its number and its
// delete button. A click pastes it; the pointer entering it (its delete button too) reports
// where on the screen it entered.
MouseArea {
    id: root

    required property int index
    required property string summary
    required property string meta
    required property string number
    required property string symbol
    required property string thumbnail
    required property bool selected

    signal picked()
    signal deleted()
    signal pointerEntered(point screenPoint)

    implicitHeight: Math.max(30, texts.implicitHeight) + 14
    hoverEnabled: true
    onEntered: root.pointerEntered(root.mapToGlobal(root.mouseX, root.mouseY))
    onClicked: root.picked()
    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 9
        color: Qt.rgba(1, 1, 1, root.selected ? 0.18 : 0.05)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, root.selected ? 0.22 : 0)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        id: thumb
        objectName: "thumbnail"
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        radius: 5
        color: root.thumbnail.length > 0 ? "transparent" : Qt.rgba(1, 1, 1, 0.07)
        ClipboardThumbnail {
            objectName: "thumbnailImage"
            anchors.fill: parent
            visible: root.thumbnail.length > 0
            path: root.thumbnail
        }
        Symbol {
            objectName: "thumbnailSymbol"
            anchors.centerIn: parent
            visible: root.thumbnail.length === 0
            symbol: root.symbol
            opacity: 0.5
            pixelSize: 12
        }
    }
    Column {
        id: texts
        anchors.left: thumb.right
        anchors.leftMargin: 9
        anchors.right: numberText.left
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        UiText {
            objectName: "summary"
            width: parent.width
            height: implicitHeight
            text: root.summary
            size: 11.5
            color: Qt.rgba(1, 1, 1, 0.9)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        UiText {
            objectName: "meta"
            width: parent.width
            height: implicitHeight
            text: root.meta
            size: 9.5
            color: Qt.rgba(1, 1, 1, 0.4)
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    UiText {
        id: numberText
        objectName: "number"
        anchors.right: deleteButton.left
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
        height: implicitHeight
        text: root.number
        family: Typography.monoFamily
        size: 9.5
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, root.selected ? 0.6 : 0.25)
    }
    KitButton {
        id: deleteButton
        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 16
        implicitHeight: 16
        help: Texts.string("clipboard.delete", Texts.language)
        onClicked: root.deleted()
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.08)
        }
        Symbol {
            anchors.centerIn: parent
            symbol: "xmark"
            opacity: 0.45
            pixelSize: 8.5
        }
    }
}
