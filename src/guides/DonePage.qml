pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The tour's last page: the seal, whose place on screen the checklist's flight starts from,
// the four hotkeys and a closing note, fading in one after another.
Column {
    id: root

    required property OnboardingView view

    spacing: root.view.pageSpacing(5)

    Row {
        objectName: "tourDoneHeader"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 7

        Symbol {
            id: seal
            objectName: "tourSeal"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "checkmark.seal.fill"
            tint: TourLook.green
            pixelSize: 14
            // Hidden in place while it flies, so the title keeps its place.
            opacity: root.view.sealOpacity

            ScreenRectReader {
                objectName: "tourSealReader"
                anchors.fill: parent
                onReported: rect => root.view.sealRect = rect
            }
        }
        UiText {
            objectName: "tourPageTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.string("onboarding.done.title", Texts.language)
            size: 13
            weight: Font.DemiBold
        }
    }
    Column {
        objectName: "tourDoneShortcuts"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, root.width)
        spacing: 6

        Repeater {
            model: root.view.doneShortcuts
            Appear {
                id: shortcut
                required property var modelData
                objectName: "tourShortcutRow"
                delay: modelData.delay
                ShortcutRow {
                    chip: shortcut.modelData.chip
                    description: Texts.string(shortcut.modelData.descriptionKey, Texts.language)
                    maximumWidth: root.width
                }
            }
        }
    }
    Appear {
        objectName: "tourDoneFooter"
        anchors.horizontalCenter: parent.horizontalCenter
        delay: 0.34
        UiText {
            width: Math.min(Math.ceil(implicitWidth), root.width)
            height: implicitHeight
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: Texts.string("onboarding.done.footer", Texts.language)
            size: 10
            color: TourLook.white(0.5)
        }
    }
}
