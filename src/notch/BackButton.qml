import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The header's back button with the page title.
KitButton {
    id: root

    property string title

    implicitWidth: row.implicitWidth + 2
    implicitHeight: 16
    help: Texts.string("notch.help.back", Texts.language)

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        opacity: KitLook.backForeground(root.hovering)
        Behavior on opacity { HoverFade {} }

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            pixelSize: 11
            // Back points to where the reading came from: the right, in a right-to-left island.
            mirror: LayoutMirroring.enabled
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            size: 12
            weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumSize: 12 * 0.7
            elide: Text.ElideRight
        }
    }
}
