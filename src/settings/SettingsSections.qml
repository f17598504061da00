pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Settings

// The chosen category's sections. A page is made when its category is first chosen, so opening
// the settings builds only the page in view, and is kept, hidden, while another is shown: going
// back to it costs a frame of drawing, not a page of items and text laid out again.
Column {
    id: root
    objectName: "settingsSections"

    required property SettingsView settings
    // False until the page's first frame is drawn.
    property bool shown: true
    // A bit for each category whose page has been made.
    property int made: 0

    function keep(): void {
        if (root.shown)
            root.made |= 1 << root.settings.category;
    }

    spacing: 10

    onShownChanged: root.keep()
    Component.onCompleted: root.keep()
    Connections {
        target: root.settings
        function onCategoryChanged() {
            // A field of the page going out of view would keep the keys.
            for (let item = root.Window.activeFocusItem; item; item = item.parent) {
                if (item === root) {
                    root.Window.activeFocusItem.focus = false;
                    break;
                }
            }
            root.keep();
        }
    }

    Repeater {
        model: root.made & 1 << 0 ? 1 : 0
        delegate: AIPage {
            visible: root.settings.category === 0
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 1 ? 1 : 0
        delegate: PersonalizationPage {
            visible: root.settings.category === 1
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 3 ? 1 : 0
        delegate: VoicePage {
            visible: root.settings.category === 3
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 2 ? 1 : 0
        delegate: LanguagesPage {
            visible: root.settings.category === 2
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 5 ? 1 : 0
        delegate: MeetingsPage {
            visible: root.settings.category === 5
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 6 ? 1 : 0
        delegate: ActivityPage {
            visible: root.settings.category === 6
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 4 ? 1 : 0
        delegate: DictationPage {
            visible: root.settings.category === 4
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 7 ? 1 : 0
        delegate: PermissionsPage {
            visible: root.settings.category === 7
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 8 ? 1 : 0
        delegate: SupportPage {
            visible: root.settings.category === 8
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.made & 1 << 9 ? 1 : 0
        delegate: AppPage {
            visible: root.settings.category === 9
            width: root.width
            settings: root.settings
        }
    }
}
