import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// A single-line settings field with its save button. Return in the field saves, dirty or
// not; the button, enabled and tinted only while the row is dirty, saves and then ends the
// editing so the field loses its highlight.
Item {
    id: root
    objectName: "saveTextFieldRow"

    property string text
    property string placeholder
    // Fixed when the row is made.
    property bool secure: false
    property int limit: -1
    property bool disabled: false
    property bool dirty: false

    signal edited(string text)
    signal save()

    implicitWidth: 240
    implicitHeight: Math.max(field.implicitHeight, button.implicitHeight)

    SettingsTextField {
        id: field
        objectName: "saveRowField"
        width: button.x - 6
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        placeholder: root.placeholder
        secure: root.secure
        limit: root.limit
        disabled: root.disabled
        dirty: root.dirty
        fontSize: 11.5
        onEdited: (text) => root.edited(text)
        onSubmit: root.save()
    }
    KitPushButton {
        id: button
        objectName: "saveRowButton"
        x: root.width - width
        anchors.verticalCenter: parent.verticalCenter
        small: true
        title: SettingsRowsLook.saveTitle(Texts.language)
        tint: SettingsRowsLook.saveTint(root.dirty)
        enabled: SettingsRowsLook.saveEnabled(root.dirty, root.disabled)
        onClicked: {
            root.save();
            SettingsRowsLook.endEditing(root.Window.window);
        }
    }
}
