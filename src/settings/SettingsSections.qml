pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Settings

// The chosen category's sections. A page is made when its category is chosen and goes when
// another is (a Repeater of one), so opening the settings builds only the page in view.
Column {
    id: root
    objectName: "settingsSections"

    required property SettingsView settings
    // False until the page's first frame is drawn.
    property bool shown: true

    spacing: 10

    Repeater {
        model: root.shown && root.settings.category === 0 ? 1 : 0
        delegate: AIPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 1 ? 1 : 0
        delegate: PersonalizationPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 3 ? 1 : 0
        delegate: VoicePage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 2 ? 1 : 0
        delegate: LanguagesPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 5 ? 1 : 0
        delegate: MeetingsPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 6 ? 1 : 0
        delegate: ActivityPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 4 ? 1 : 0
        delegate: DictationPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 7 ? 1 : 0
        delegate: PermissionsPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 8 ? 1 : 0
        delegate: SupportPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.shown && root.settings.category === 9 ? 1 : 0
        delegate: AppPage {
            width: root.width
            settings: root.settings
        }
    }
}
