pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The languages category: the interface language, the speech language and the meeting
// language, each a pop-up picker over the section's titles.
Column {
    id: root
    objectName: "languagesPage"

    required property SettingsView settings
    readonly property LanguagesSection languages: root.settings.languages

    spacing: 10

    component Caption: UiText {
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "appLanguageCard"
            width: root.width
            spacing: 10
            CardTitle {
                text: Texts.string("settings.language.title", Texts.language)
                symbol: "globe"
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.language.field", Texts.language)
                SettingsPicker {
                    objectName: "appLanguagePicker"
                    model: root.languages.languageTitles
                    currentIndex: root.languages.languageIndex
                    onActivated: (index) => root.languages.setAppLanguage(index)
                }
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.language.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "speechLanguageCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.voice.language.field", Texts.language)
                SettingsPicker {
                    objectName: "speechLanguagePicker"
                    model: root.languages.speechTitles
                    currentIndex: root.languages.speechIndex
                    onActivated: (index) => root.languages.setSpeechLanguage(index)
                }
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.languages.speech.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "meetingLanguageCard"
            width: root.width
            spacing: 10
            LabeledField {
                width: parent.width
                title: Texts.string("settings.meetings.language.field", Texts.language)
                SettingsPicker {
                    objectName: "meetingLanguagePicker"
                    model: root.languages.meetingTitles
                    currentIndex: root.languages.meetingIndex
                    onActivated: (index) => root.languages.setMeetingLanguage(index)
                }
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.meetings.language.caption", Texts.language)
            }
        }
    }
}
