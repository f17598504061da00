import QtQuick
import Vorlex.Platform.Quick

// A text link: underlined under the pointer; a click opens `url` (web and mail addresses only)
// or, without one, runs `clicked`.
KitButton {
    id: root

    property string title
    property url url
    property real size: 11.5

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    onClicked: KitControlsLook.openLink(root.url)

    UiText {
        id: label
        objectName: "linkTitle"
        text: root.title
        size: root.size
        color: KitControlsLook.linkColour
    }
    Rectangle {
        objectName: "linkUnderline"
        y: label.height - 1
        width: label.width
        height: 1
        color: KitControlsLook.linkColour
        visible: root.hovering
    }
}
