pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Guides
import Vorlex.Platform.Quick

// The features page: an introduction, the everyday cards, the further ones and a closing note,
// in one scrolling column. Only the cards' open state changes here; nothing else acts.
Item {
    id: root
    objectName: "featuresPage"

    required property FeaturesView view

    Flickable {
        id: flick
        objectName: "featuresScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.implicitHeight + 12 + 18
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: KitScrollBar {}

        Column {
            id: stack
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 8

            Column {
                objectName: "featuresIntro"
                width: parent.width
                spacing: 3
                bottomPadding: 4
                UiText {
                    objectName: "featuresIntroTitle"
                    width: parent.width
                    height: implicitHeight
                    wrapMode: Text.Wrap
                    text: Texts.string("features.intro.title", Texts.language)
                    size: 15
                    weight: Font.DemiBold
                }
                UiText {
                    objectName: "featuresIntroBody"
                    width: parent.width
                    height: implicitHeight
                    wrapMode: Text.Wrap
                    text: Texts.string("features.intro.body", Texts.language)
                    size: 10.5
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
            }

            FeatureGroupHeader { textKey: "features.group.core" }
            Repeater {
                model: root.view.coreSections
                FeatureSectionCard {
                    required property var modelData
                    view: root.view
                    section: modelData
                    width: stack.width
                }
            }

            FeatureGroupHeader { textKey: "features.group.extra" }
            Repeater {
                model: root.view.extraSections
                FeatureSectionCard {
                    required property var modelData
                    view: root.view
                    section: modelData
                    width: stack.width
                }
            }

            Column {
                width: parent.width
                topPadding: 2
                UiText {
                    objectName: "featuresFooter"
                    width: parent.width
                    height: implicitHeight
                    wrapMode: Text.Wrap
                    text: Texts.string("features.footer", Texts.language)
                    size: 10
                    color: Qt.rgba(1, 1, 1, 0.4)
                }
            }
        }
    }

    component FeatureGroupHeader: Column {
        required property string textKey
        width: stack.width
        topPadding: 4
        UiText {
            objectName: "featuresGroupHeader"
            width: parent.width
            height: implicitHeight
            wrapMode: Text.Wrap
            text: Texts.string(parent.textKey, Texts.language)
            size: 10
            weight: Font.DemiBold
            letterSpacing: 0.4
            color: Qt.rgba(1, 1, 1, 0.45)
        }
    }
}
