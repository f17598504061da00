import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A permission's status in the home menu: a coloured dot that widens to a labelled capsule
// under the pointer, and raises the permission tip through `tips`.
StatusChip {
    id: root

    property string icon
    property string label
    property bool granted: false
    required property PermissionTipHost tips

    symbol: root.icon
    text: root.label
    statusColor: KitLook.permissionColor(root.granted)
    fade: 140
    help: KitLook.permissionHelp(root.label, root.granted, Texts.language)

    onHoveringChanged: root.tips.follow(root.label, root.hovering, KitLook.permissionTipText(root.granted, Texts.language),
                                        root.granted, root.mapToItem(null, 0, 0, root.width, root.height))
}
