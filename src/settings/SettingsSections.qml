import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls

// The chosen category's sections. Their controls come with a later version; until then the
// AI category tells how to store the provider's key in a terminal (opening with its absence
// when a request found none), so the road of a refused request still leads somewhere.
Column {
    id: root
    objectName: "settingsSections"

    required property SettingsView settings
    readonly property bool aiShown: root.settings.category === 0
    readonly property string keyHelp: root.aiShown
        ? root.settings.apiKeyHelp(root.settings.apiKeyPrompt, Texts.language) : ""

    spacing: 10

    SettingsCard {
        objectName: "apiKeyCard"
        visible: root.keyHelp.length > 0
        width: root.width
        spacing: 8

        UiText {
            objectName: "apiKeyHelp"
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.keyHelp
            size: 11.5
            color: Qt.rgba(1, 1, 1, 0.85)
        }
        // Selectable, so it can be copied into a terminal.
        TextEdit {
            objectName: "apiKeyCommand"
            width: parent.width
            text: root.settings.apiKeyCommand()
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            color: Qt.rgba(1, 1, 1, 0.9)
            selectionColor: Qt.rgba(1, 1, 1, 0.3)
            font.family: Typography.monoFamily
            font.pixelSize: 11
        }
    }
    UiText {
        objectName: "sectionsPending"
        width: root.width
        wrapMode: Text.WordWrap
        text: SettingsLook.pendingSections(Texts.language)
        size: 11
        color: Qt.rgba(1, 1, 1, 0.5)
    }
}
