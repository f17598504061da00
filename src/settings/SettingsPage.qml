pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Settings

// The island's settings page: the sidebar of categories beside the chosen category's header
// and sections, with the unsaved-changes banner above them after a first attempt to leave.
// Its SettingsView is made when the page is and goes with it. Anchored, so that the sidebar
// stands at the right when the island mirrors for a right-to-left language.
Item {
    id: root
    objectName: "settingsPage"

    required property SettingsViewSource source
    readonly property SettingsView settings: root.source.make(root)

    Component.onCompleted: root.settings.appear(root.Window.window)
    Component.onDestruction: root.settings.disappear()

    Flickable {
        id: sidebar
        objectName: "settingsSidebar"
        anchors.left: root.left
        width: SettingsLook.sidebarWidth
        height: root.height
        contentHeight: categories.height + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar { objectName: "settingsSidebarScroller" }

        Column {
            id: categories
            x: 7
            y: 10
            width: sidebar.width - 14
            spacing: 3
            Repeater {
                model: SettingsLook.categoryCount
                delegate: CategoryRow {
                    required property int index
                    width: categories.width
                    settings: root.settings
                    category: index
                }
            }
        }
    }

    Item {
        id: detailPane
        objectName: "settingsDetail"
        anchors.left: sidebar.right
        anchors.right: root.right
        height: root.height

        // Made at the first refused leave and kept for the fade out and any later prompt: most
        // showings never ask.
        Loader {
            id: banner
            x: 16
            y: 12
            width: detailPane.width - 32
            active: root.settings.exitPrompt
            opacity: root.settings.exitPrompt ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            // By its file: a bound inline component cannot be made by a Loader.
            source: "UnsavedBanner.qml"
            Connections {
                target: root.settings
                function onExitPromptChanged() {
                    if (root.settings.exitPrompt)
                        banner.active = true;
                }
            }
        }

        // The chosen category's sections come in the frame after the first: the row fades in
        // from nothing, and the first frame then costs no more than the sidebar and header.
        FrameStages {
            id: opening
        }

        Flickable {
            id: detail
            objectName: "settingsDetailScroll"
            y: root.settings.exitPrompt ? banner.y + banner.height : 0
            width: detailPane.width
            height: detailPane.height - y
            contentHeight: content.height + 30
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: KitScrollBar { objectName: "settingsDetailScroller" }

            // Another category starts at its top: its parts below the fold come a frame later,
            // so an offset kept from the last one would be cut back to the first frame's height.
            Connections {
                target: root.settings
                function onCategoryChanged() {
                    detail.contentY = 0;
                }
            }

            Column {
                id: content
                x: 16
                y: 12
                width: detail.width - 32
                spacing: 10

                CategoryHeader {
                    width: content.width
                    category: root.settings.category
                }
                SettingsSections {
                    width: content.width
                    settings: root.settings
                    shown: opening.complete
                }
            }
        }
    }
}
