import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// One on-device model: its radio mark, name and detail (or the last failure in orange), and by
// state the size with a download button, the progress with a cancel button, or the size on
// disk with a delete button. Anchored, so that a mirrored layout puts the mark at the right.
Item {
    id: root
    objectName: "localModelRow"

    required property LocalModelsSection section
    required property int index
    required property string modelId
    required property string name
    required property string detail
    required property bool failed
    required property bool selected
    required property bool downloaded
    required property string modelState
    required property real progress
    required property string trailingText

    implicitHeight: Math.max(texts.implicitHeight, trailing.implicitHeight)

    KitButton {
        id: radio
        objectName: "localModelRadio"
        width: 14
        height: 14
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        enabled: root.downloaded
        onClicked: root.section.select(root.index)
        Symbol {
            symbol: root.section.radioSymbol(root.selected)
            pixelSize: 14
            tint: root.section.radioColour(root.selected)
            opacity: root.section.radioOpacity(root.selected, root.downloaded)
        }
    }
    Column {
        id: texts
        anchors.left: radio.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        UiText {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: root.name
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.92)
        }
        UiText {
            objectName: "localModelDetail"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: root.detail
            size: 10
            color: root.failed ? root.section.errorColour : Qt.rgba(1, 1, 1, 0.55)
            wrapMode: Text.WordWrap
            maximumLineCount: root.failed ? 2 : 99
            elide: Text.ElideRight
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        KitProgressBar {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.modelState === "downloading"
            width: 50
            small: true
            value: root.progress
        }
        UiText {
            objectName: "localModelTrailing"
            anchors.verticalCenter: parent.verticalCenter
            text: root.trailingText
            size: 10
            family: root.modelState === "downloading" ? Typography.monoFamily : Typography.family
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        KitPushButton {
            objectName: "localModelDownload"
            visible: root.modelState === "notDownloaded"
            anchors.verticalCenter: parent.verticalCenter
            small: true
            title: Texts.string("settings.offline.download", Texts.language)
            onClicked: root.section.download(root.index)
        }
        KitButton {
            objectName: "localModelCancel"
            visible: root.modelState === "downloading"
            width: 13
            height: 13
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.section.cancel(root.index)
            Symbol {
                symbol: "xmark.circle.fill"
                pixelSize: 13
                tint: Qt.rgba(1, 1, 1, 0.55)
            }
        }
        KitButton {
            objectName: "localModelDelete"
            visible: root.modelState === "downloaded"
            width: 12
            height: 12
            anchors.verticalCenter: parent.verticalCenter
            help: Texts.string("settings.offline.deleteHelp", Texts.language)
            onClicked: root.section.remove(root.index)
            Symbol {
                symbol: "trash"
                pixelSize: 12
                tint: Qt.rgba(1, 1, 1, 0.55)
            }
        }
    }
}
