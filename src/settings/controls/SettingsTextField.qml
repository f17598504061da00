import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Controls

// The settings page's single-line field: plain or secure (fixed when the field is made), cut to
// `limit` user-perceived characters on every edit, its border marking unsaved values. `edited`
// hands each edit to the owner, which binds `text` back; an outside value is shown whole and
// only rewrites the input when it differs from what the input holds, so the caret stays put.
// Its text and placeholder start at the leading edge, the right one in a mirrored layout.
Item {
    id: root
    objectName: "settingsTextField"

    property string text
    property string placeholder
    property bool secure: false
    // Negative: no limit.
    property int limit: -1
    property bool disabled: false
    property real fontSize: 11.5
    property bool monospaced: false
    property bool chrome: true
    property bool dirty: false
    readonly property bool editing: input.activeFocus

    signal edited(string text)
    signal submit()

    implicitWidth: 160
    implicitHeight: SettingsControlsLook.fieldHeight(root.fontSize) + (root.chrome ? 12 : 0)
    opacity: root.disabled ? 0.5 : 1

    Rectangle {
        objectName: "settingsTextFieldChrome"
        anchors.fill: parent
        visible: root.chrome
        radius: 8
        color: SettingsControlsLook.fieldFill(root.editing)
        border.width: 1
        border.color: SettingsControlsLook.fieldBorder(root.dirty, root.editing)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    UiText {
        x: input.x
        width: root.width - 2 * input.x
        widthGiven: true
        anchors.verticalCenter: parent.verticalCenter
        visible: input.text.length === 0
        horizontalAlignment: Text.AlignLeft
        text: root.placeholder
        size: root.fontSize
        family: root.monospaced ? Typography.monoFamily : Typography.family
        color: Qt.rgba(1, 1, 1, 0.32)
        elide: Text.ElideRight
    }

    TextInput {
        id: input
        objectName: "settingsTextInput"
        // Half sizes are drawn at twice the size and scaled down, as UiText does.
        x: root.chrome ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        width: (root.width - 2 * x) / scale
        height: SettingsControlsLook.fieldHeight(root.fontSize) / scale
        scale: Typography.scaling(root.fontSize)
        transformOrigin: Item.Left
        verticalAlignment: TextInput.AlignVCenter
        horizontalAlignment: TextInput.AlignLeft
        clip: true
        enabled: !root.disabled
        selectByMouse: true
        color: Qt.rgba(1, 1, 1, 0.92)
        selectionColor: Qt.rgba(1, 1, 1, 0.25)
        selectedTextColor: "white"
        font.family: root.monospaced ? Typography.monoFamily : Typography.family
        font.pixelSize: Typography.pixelSize(root.fontSize)

        // The echo and the input hints are set once: a secure field never turns plain.
        Component.onCompleted: {
            input.echoMode = root.secure ? TextInput.Password : TextInput.Normal;
            input.inputMethodHints = root.secure
                ? (Qt.ImhNoPredictiveText | Qt.ImhHiddenText | Qt.ImhSensitiveData)
                : Qt.ImhNoPredictiveText;
            input.text = root.text;
        }
        onTextEdited: {
            const cut = SettingsControlsLook.limited(input.text, root.limit);
            if (cut !== input.text) {
                const caret = input.cursorPosition;
                input.text = cut;
                input.cursorPosition = Math.min(caret, cut.length);
            }
            root.edited(cut);
        }
        onAccepted: root.submit()
    }

    Connections {
        target: root
        function onTextChanged() {
            if (input.text !== root.text)
                input.text = root.text;
        }
    }
}
