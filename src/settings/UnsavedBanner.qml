import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls

// Shown after a first attempt to leave with unsaved drafts: going back again leaves. Anchored,
// so that a mirrored layout puts the mark at the right.
Rectangle {
    id: root
    objectName: "unsavedBanner"

    implicitHeight: Math.max(icon.height, label.implicitHeight) + 14
    radius: 8
    color: SettingsLook.bannerFill
    border.width: 1
    border.color: SettingsLook.bannerStroke

    Symbol {
        id: icon
        anchors.left: root.left
        anchors.leftMargin: 9
        y: 7 + 1
        symbol: "exclamationmark.triangle.fill"
        pixelSize: 11
        tint: SettingsControlsLook.unsavedTint
    }
    UiText {
        id: label
        objectName: "unsavedText"
        anchors.left: icon.right
        anchors.leftMargin: 6
        anchors.right: root.right
        anchors.rightMargin: 9
        y: 7
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: SettingsLook.unsavedText(Texts.language)
        size: 11
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.WordWrap
    }
}
