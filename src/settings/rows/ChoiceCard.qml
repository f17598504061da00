import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// One option card: a radio mark, the title and an optional detail on a rounded face whose
// whole area takes the press. Its look follows only the selection; it has no hover effect.
// Anchored and aligned to the leading edge, so that a mirrored layout puts the mark at the
// right with a Latin model name beside it.
KitButton {
    id: root
    objectName: "choiceCard"

    required property var choice
    property bool selected: false

    implicitHeight: Math.max(radio.height + 1, texts.implicitHeight) + 14

    Rectangle {
        objectName: "choiceCardFace"
        anchors.fill: parent
        radius: 8
        color: SettingsRowsLook.cardFill(root.selected)
        border.width: 1
        border.color: SettingsRowsLook.cardStroke(root.selected)
    }
    Symbol {
        id: radio
        objectName: "choiceCardRadio"
        anchors.left: root.left
        anchors.leftMargin: 9
        y: 7 + 1
        symbol: SettingsRowsLook.radioSymbol(root.selected)
        pixelSize: 12
        tint: Qt.rgba(1, 1, 1, SettingsRowsLook.radioOpacity(root.selected))
    }
    Column {
        id: texts
        anchors.left: radio.right
        anchors.leftMargin: 8
        anchors.right: root.right
        anchors.rightMargin: 9
        y: 7
        spacing: 2

        UiText {
            objectName: "choiceCardTitle"
            width: texts.width
            widthGiven: true
            horizontalAlignment: Text.AlignLeft
            text: root.choice.title
            size: 12
            weight: SettingsRowsLook.titleWeight(root.selected)
            color: Qt.rgba(1, 1, 1, SettingsRowsLook.cardTitleOpacity(root.selected))
            wrapMode: Text.WordWrap
        }
        UiText {
            objectName: "choiceCardDetail"
            width: texts.width
            widthGiven: true
            horizontalAlignment: Text.AlignLeft
            visible: text.length > 0
            text: root.choice.detail ?? ""
            size: 10.5
            color: Qt.rgba(1, 1, 1, 0.5)
            wrapMode: Text.WordWrap
        }
    }
}
