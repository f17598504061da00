import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A key's name on a small rounded cap; always its natural size, so it never wraps or shrinks.
Rectangle {
    id: root
    objectName: "keyCap"

    property string key

    width: label.implicitWidth + 12
    height: label.implicitHeight + 6
    radius: 5
    color: SettingsRowsLook.keyCapFill

    UiText {
        id: label
        objectName: "keyCapText"
        x: 6
        y: 3
        text: root.key
        size: 10.5
        weight: Font.DemiBold
        family: Typography.monoFamily
        color: Qt.rgba(1, 1, 1, 0.92)
    }
}
