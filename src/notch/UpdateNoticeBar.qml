import QtQuick
import Vorlex.Platform.Quick

// The home menu's strip while a newer version is recommended, with its update check.
Rectangle {
    id: root

    signal check()

    readonly property color blue: Qt.rgba(0.55, 0.72, 1.0, 1)

    implicitHeight: Math.max(noticeText.implicitHeight, action.implicitHeight) + 14
    color: Qt.rgba(1, 1, 1, 0.06)

    Symbol {
        id: glyph
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        symbol: "arrow.down.circle"
        tint: root.blue
        pixelSize: 10.5
    }
    UiText {
        id: noticeText
        anchors.left: glyph.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, action.x - 8 - x)
        text: Texts.string("update.notice.text", Texts.language)
        size: 10.5
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.75)
        elide: Text.ElideRight
    }
    KitButton {
        id: action
        objectName: "updateNoticeAction"
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: actionText.implicitWidth
        implicitHeight: actionText.implicitHeight
        onClicked: root.check()
        UiText {
            id: actionText
            text: Texts.string("update.notice.action", Texts.language)
            size: 10.5
            weight: Font.DemiBold
            color: root.blue
        }
    }
}
