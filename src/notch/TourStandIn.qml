import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Notch

// The first-run tour's card until the tour's own view comes: it says what it is, and a click
// skips the tour (Escape does too, through the hotkeys' cancel), so it never holds the island.
Item {
    id: root
    objectName: "tourStandIn"

    required property NotchView view

    implicitHeight: 110
    onImplicitHeightChanged: root.view.storeCardHeight(NotchView.Page.onboarding, root.implicitHeight)
    Component.onCompleted: root.view.storeCardHeight(NotchView.Page.onboarding, root.implicitHeight)

    MouseArea {
        objectName: "tourStandInArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.view.closeTourStandIn()
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 6

        UiText {
            objectName: "tourStandInTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            size: 13
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
            text: IslandLook.tourStandInText(Texts.language)
        }
        UiText {
            objectName: "tourStandInHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            size: 12
            color: Qt.rgba(1, 1, 1, 0.55)
            text: IslandLook.tourStandInHint(Texts.language)
        }
    }
}
