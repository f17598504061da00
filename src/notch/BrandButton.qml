import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The home button of the header: the mark and the product name.
KitButton {
    id: root

    implicitWidth: row.implicitWidth + 2
    implicitHeight: row.implicitHeight
    help: Texts.string("notch.help.home", Texts.language)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        opacity: KitLook.brandForeground(root.hovering)
        Behavior on opacity { HoverFade {} }

        BrandMark {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.string("Vorlex", Texts.language)
            size: 12
            weight: Font.DemiBold
        }
    }
}
