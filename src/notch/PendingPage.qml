import QtQuick
import Vorlex.State
import Vorlex.Notch
import Vorlex.Platform.Quick

// A page whose own view is not in this version: one line that says so. The settings page's
// adds how to store the provider's API key, and says when the request found none.
Item {
    id: root
    objectName: "pendingPage"

    required property int page
    property AppState state: null
    readonly property string keyHelp: root.state ? IslandLook.apiKeyHelp(root.state.apiKeyPrompt, Texts.language) : ""

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 10

        UiText {
            objectName: "pendingLine"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: IslandLook.pendingText(root.page, Texts.language)
            size: 12
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.55)
            elide: Text.ElideRight
        }
        UiText {
            objectName: "apiKeyHelp"
            visible: root.keyHelp.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.keyHelp
            size: 12
            color: Qt.rgba(1, 1, 1, 0.85)
        }
        // Selectable, so it can be copied into a terminal.
        TextEdit {
            objectName: "apiKeyCommand"
            visible: root.keyHelp.length > 0
            width: parent.width
            text: IslandLook.apiKeyCommand(Texts.language)
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            // Breaks between the words of the command first, so no name is cut in two.
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            horizontalAlignment: TextEdit.AlignHCenter
            color: Qt.rgba(1, 1, 1, 0.9)
            selectionColor: Qt.rgba(1, 1, 1, 0.3)
            font.family: Typography.monoFamily
            font.pixelSize: 11
        }
    }
}
