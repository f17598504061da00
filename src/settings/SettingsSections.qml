pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// The chosen category's sections. The AI, languages, meetings, activity, permissions and app
// pages are built; the other categories' controls come with a later version. The later pages are made
// only while their category is chosen, so opening the settings builds one page, not all.
Column {
    id: root
    objectName: "settingsSections"

    required property SettingsView settings
    readonly property bool aiShown: root.settings.category === 0
    readonly property bool languagesShown: root.settings.category === 2
    readonly property bool meetingsShown: root.settings.category === 5
    readonly property bool activityShown: root.settings.category === 6
    readonly property bool permissionsShown: root.settings.category === 7
    readonly property bool appShown: root.settings.category === 9

    spacing: 10

    AIPage {
        visible: root.aiShown
        width: root.width
        settings: root.settings
    }
    Repeater {
        model: root.languagesShown ? 1 : 0
        delegate: LanguagesPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.meetingsShown ? 1 : 0
        delegate: MeetingsPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.activityShown ? 1 : 0
        delegate: ActivityPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.permissionsShown ? 1 : 0
        delegate: PermissionsPage {
            width: root.width
            settings: root.settings
        }
    }
    Repeater {
        model: root.appShown ? 1 : 0
        delegate: AppPage {
            width: root.width
            settings: root.settings
        }
    }
    UiText {
        objectName: "sectionsPending"
        visible: !root.aiShown && !root.languagesShown && !root.meetingsShown && !root.activityShown && !root.permissionsShown
                 && !root.appShown
        width: root.width
        wrapMode: Text.WordWrap
        text: SettingsLook.pendingSections(Texts.language)
        size: 11
        color: Qt.rgba(1, 1, 1, 0.5)
    }
}
