pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The tour's first page: the brand, what the assistant is, and its three powers fading in one
// after another.
Column {
    id: root

    required property OnboardingView view

    spacing: root.view.pageSpacing(0)

    PageHeader {
        anchors.horizontalCenter: parent.horizontalCenter
        brand: true
        title: Texts.string("onboarding.welcome.title", Texts.language)
    }
    UiText {
        objectName: "tourWelcomeBody"
        width: parent.width
        height: implicitHeight
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: Texts.string("onboarding.welcome.body", Texts.language)
        size: 12
        color: TourLook.white(0.6)
    }
    Column {
        objectName: "tourWelcomeRows"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, root.width)
        spacing: 7

        Repeater {
            model: root.view.welcomeRows
            Appear {
                id: appear
                required property var modelData
                objectName: "tourWelcomeRow"
                delay: modelData.delay

                Row {
                    spacing: 9
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        radius: 6
                        color: TourLook.tinted(TourLook.blue, 0.14)
                        Symbol {
                            anchors.centerIn: parent
                            symbol: appear.modelData.symbol
                            tint: TourLook.blue
                            pixelSize: 12
                        }
                    }
                    UiText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(Math.ceil(implicitWidth), root.width - 31)
                        height: implicitHeight
                        wrapMode: Text.Wrap
                        text: Texts.string(appear.modelData.textKey, Texts.language)
                        size: 12
                        color: TourLook.white(0.85)
                    }
                }
            }
        }
    }
}
