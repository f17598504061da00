import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// A single-line settings field with its save button. Return in the field saves, dirty or
// not; the button, enabled and tinted only while the row is dirty, saves and then ends the
// editing so the field loses its highlight. Anchored, so that a mirrored layout puts Save at
// the left.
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
        anchors.left: root.left
        anchors.right: button.left
        anchors.rightMargin: 6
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
        anchors.right: root.right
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
