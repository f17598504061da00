pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick

// The kit's pop-up picker: the chosen option's title with a chevron; a click opens the list
// of options under it, the chosen one checked. Picking another one reports it through
// `chosen`; the owner's value comes back through `value`.
KitButton {
    id: root

    // [{value, title}], in the order shown.
    property var options: []
    property var value
    property bool small: false
    readonly property int current: KitControlsLook.optionIndex(root.options, root.value)
    readonly property alias opened: menu.visible

    signal chosen(var value)

    implicitWidth: Math.max(90, label.implicitWidth + chevron.width + 6 + 2 * KitControlsLook.padding(root.small))
    implicitHeight: KitControlsLook.controlHeight(root.small)
    opacity: KitControlsLook.enabledOpacity(root.enabled)
    onClicked: menu.open()

    Rectangle {
        objectName: "pickerFace"
        anchors.fill: parent
        radius: root.small ? 5 : 6
        color: KitControlsLook.buttonFill(Qt.color("transparent"), root.hovering, root.pressing)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }
    UiText {
        id: label
        objectName: "pickerTitle"
        x: KitControlsLook.padding(root.small)
        width: chevron.x - x - 6
        anchors.verticalCenter: parent.verticalCenter
        text: KitControlsLook.optionTitle(root.options, root.value)
        size: KitControlsLook.fontSize(root.small)
        color: Qt.rgba(1, 1, 1, 0.92)
        elide: Text.ElideRight
    }
    Symbol {
        id: chevron
        x: root.width - width - KitControlsLook.padding(root.small) + 2
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.down"
        pixelSize: 9
        tint: Qt.rgba(1, 1, 1, 0.6)
    }

    Popup {
        id: menu
        objectName: "pickerMenu"
        y: root.height + 3
        width: Math.max(root.width, menu.implicitContentWidth + 2 * menu.padding)
        padding: 4
        background: Rectangle {
            radius: 7
            color: KitControlsLook.menuFill
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        Column {
            Repeater {
                model: root.options
                delegate: KitButton {
                    id: option
                    objectName: "pickerOption"
                    required property var modelData
                    required property int index
                    width: menu.width - 2 * menu.padding
                    implicitWidth: 16 + optionTitle.implicitWidth + 12
                    height: 22
                    onClicked: {
                        menu.close();
                        if (option.index !== root.current)
                            root.chosen(option.modelData.value);
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: Qt.rgba(1, 1, 1, option.hovering ? 0.12 : 0)
                    }
                    Symbol {
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        visible: option.index === root.current
                        symbol: "checkmark"
                        pixelSize: 9
                        tint: Qt.rgba(1, 1, 1, 0.9)
                    }
                    UiText {
                        id: optionTitle
                        x: 16
                        width: option.width - x - 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData.title
                        size: KitControlsLook.fontSize(root.small)
                        color: Qt.rgba(1, 1, 1, 0.92)
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
