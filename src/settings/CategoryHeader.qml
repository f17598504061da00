import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// The chosen category's title and summary above its sections.
Column {
    id: root
    objectName: "categoryHeader"

    required property int category

    spacing: 3
    bottomPadding: 2

    UiText {
        objectName: "categoryHeaderTitle"
        width: root.width
        widthGiven: true
        text: SettingsLook.categoryTitle(root.category, Texts.language)
        size: 15
        weight: Font.DemiBold
        elide: Text.ElideRight
    }
    UiText {
        objectName: "categoryHeaderSummary"
        width: root.width
        widthGiven: true
        text: SettingsLook.categorySummary(root.category, Texts.language)
        size: 10.5
        color: Qt.rgba(1, 1, 1, 0.5)
        wrapMode: Text.WordWrap
    }
}
