import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The talk practice: the two keys, lit while held, how to ask, and what came of it.
Column {
    id: root

    required property OnboardingView view

    spacing: root.view.pageSpacing(3)

    PageHeader {
        anchors.horizontalCenter: parent.horizontalCenter
        symbol: "mic.fill"
        title: Texts.string("onboarding.talk.title", Texts.language)
    }
    PracticeKeys {
        anchors.horizontalCenter: parent.horizontalCenter
        keys: root.view.talkKeys
    }
    UiText {
        objectName: "tourPracticeBody"
        width: parent.width
        height: implicitHeight
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: Texts.string("onboarding.talk.body", Texts.language)
        size: 12
        color: TourLook.white(0.7)
    }
    PracticeStatus {
        anchors.horizontalCenter: parent.horizontalCenter
        status: root.view.talkStatus
        view: root.view
        maximumWidth: root.width
    }
}
