import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// The dictation practice: the two keys, how to dictate, the words as they arrive (up to four
// lines, the place kept while there are none) and what came of it.
Column {
    id: root

    required property OnboardingView view

    spacing: root.view.pageSpacing(4)

    PageHeader {
        anchors.horizontalCenter: parent.horizontalCenter
        symbol: "text.cursor"
        title: Texts.string("onboarding.dictate.title", Texts.language)
    }
    PracticeKeys {
        anchors.horizontalCenter: parent.horizontalCenter
        keys: root.view.dictateKeys
    }
    UiText {
        objectName: "tourPracticeBody"
        width: parent.width
        height: implicitHeight
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: Texts.string("onboarding.dictate.body", Texts.language)
        size: 12
        color: TourLook.white(0.7)
    }
    Item {
        width: parent.width
        height: Math.max(22, practice.implicitHeight)
        UiText {
            id: practice
            objectName: "tourPracticeText"
            anchors.centerIn: parent
            width: parent.width
            height: implicitHeight
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            text: root.view.practiceText
            size: 14
            weight: Font.Medium
        }
    }
    PracticeStatus {
        anchors.horizontalCenter: parent.horizontalCenter
        status: root.view.dictateStatus
        view: root.view
        maximumWidth: root.width
    }
}
