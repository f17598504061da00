pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick

// The settings page's drop-down choice over a list of titles: a dark rounded button with the
// chosen title and a chevron, and a popup of the titles, the chosen one checked. With no
// current index (a stored value that none of the titles stands for) it shows no title.
// `activated` comes only from the user's pick. The chevron and the check stand at the trailing
// and leading edges, swapped when the layout is mirrored.
ComboBox {
    id: root
    objectName: "settingsPicker"

    property real fontSize: 11.5

    implicitWidth: 180
    implicitHeight: 24
    leftPadding: root.mirrored ? 24 : 9
    rightPadding: root.mirrored ? 9 : 24
    focusPolicy: Qt.TabFocus

    background: Rectangle {
        radius: 6
        color: Qt.rgba(1, 1, 1, root.hovered || root.popup.visible ? 0.12 : 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    contentItem: Item {
        UiText {
            objectName: "settingsPickerText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            widthGiven: true
            horizontalAlignment: Text.AlignLeft
            text: root.currentIndex >= 0 ? root.displayText : ""
            size: root.fontSize
            color: Qt.rgba(1, 1, 1, 0.9)
            elide: Text.ElideRight
        }
    }
    indicator: Symbol {
        x: root.mirrored ? 8 : root.width - width - 8
        y: (root.height - height) / 2
        symbol: "chevron.down"
        pixelSize: 9
        tint: Qt.rgba(1, 1, 1, 0.6)
    }
    delegate: ItemDelegate {
        id: option
        required property int index
        required property string modelData
        objectName: "settingsPickerOption"
        width: root.popup.width - 8
        x: 4
        height: 24
        highlighted: root.highlightedIndex === option.index
        background: Rectangle {
            radius: 5
            color: option.highlighted || option.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
        }
        contentItem: Item {
            Symbol {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: root.currentIndex === option.index
                symbol: "checkmark"
                pixelSize: 10
                tint: Qt.rgba(1, 1, 1, 0.85)
            }
            UiText {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: parent.right
                widthGiven: true
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignLeft
                text: option.modelData
                size: root.fontSize
                color: Qt.rgba(1, 1, 1, 0.9)
                elide: Text.ElideRight
            }
        }
    }
    popup: Popup {
        y: root.height + 3
        width: root.width
        padding: 0
        topPadding: 4
        bottomPadding: 4
        background: Rectangle {
            radius: 8
            color: Qt.rgba(0.2, 0.2, 0.2, 1)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        contentItem: ListView {
            // The popup stands in the window's overlay, outside the mirrored island.
            LayoutMirroring.enabled: root.mirrored
            LayoutMirroring.childrenInherit: true
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            interactive: false
        }
    }
}
