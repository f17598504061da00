import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The island's first page while this version may no longer be used: what happened and the one
// way out, the update check. It measures itself for the size rule.
Item {
    id: root
    objectName: "updateRequiredView"

    required property NotchView view
    readonly property color blue: Qt.rgba(0.55, 0.72, 1.0, 1)

    implicitHeight: column.height + 6 + 14
    onImplicitHeightChanged: root.view.storeCardHeight(NotchView.Page.updateRequired, root.implicitHeight)
    Component.onCompleted: root.view.storeCardHeight(NotchView.Page.updateRequired, root.implicitHeight)

    Column {
        id: column
        x: 18
        y: 6
        width: root.width - 36
        spacing: 12

        Row {
            width: column.width
            spacing: 10
            Symbol {
                id: glyph
                y: 1
                symbol: "arrow.down.circle.fill"
                tint: root.blue
                pixelSize: 19
            }
            Column {
                width: column.width - glyph.width - 10
                spacing: 3
                UiText {
                    objectName: "updateBlockedTitle"
                    width: parent.width
                    text: Texts.string("update.blocked.title", Texts.language)
                    size: 13.5
                    weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.95)
                    wrapMode: Text.Wrap
                }
                UiText {
                    objectName: "updateBlockedBody"
                    width: parent.width
                    text: Texts.string("update.blocked.body", Texts.language)
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                    wrapMode: Text.Wrap
                }
            }
        }
        Item {
            width: column.width
            height: button.height
            UpdateButton {
                id: button
                objectName: "updateButton"
                anchors.right: parent.right
                title: Texts.string("update.blocked.action", Texts.language)
                prominent: true
                onClicked: root.view.home.checkForUpdates()
            }
        }
    }
}
