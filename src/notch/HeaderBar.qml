import QtQuick
import Vorlex.State
import Vorlex.Notch
import Vorlex.Platform.Quick

// The header beside the notch: the leading wing with the status title, the home button or the
// back button, and the trailing wing with the stop buttons, the activity bars and the page
// controls. Each wing covers the island beside the notch.
Item {
    id: root

    required property IslandHeader header
    required property AppState state

    Item {
        id: leadingWing
        objectName: "leadingWing"
        anchors.left: parent.left
        width: root.header.wingWidth
        height: parent.height

        Row {
            id: leadingRow
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            readonly property real room: Math.max(0, leadingWing.width - 15)

            UiText {
                objectName: "statusTitle"
                visible: root.header.leading === IslandHeader.Leading.status && !root.header.limitBadge
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, leadingRow.room)
                text: root.header.statusTitle
                size: 12
                weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumSize: 12 * 0.7
                elide: Text.ElideRight
            }
            Column {
                objectName: "limitedStatusTitle"
                visible: root.header.leading === IslandHeader.Leading.status && root.header.limitBadge
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                UiText {
                    width: Math.min(implicitWidth, leadingRow.room)
                    text: root.header.statusTitle
                    size: 10.5
                    weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumSize: 10.5 * 0.7
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "limitBadge"
                    width: badgeText.implicitWidth + 8
                    height: badgeText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(0.98, 0.82, 0.35, 0.16)
                    UiText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: Texts.string("status.dictation.limit", Texts.language)
                        size: 8
                        weight: Font.DemiBold
                        color: Qt.rgba(0.98, 0.82, 0.35, 1)
                    }
                }
            }
            BrandButton {
                objectName: "brandButton"
                visible: root.header.leading === IslandHeader.Leading.brand
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.header.openMenu()
            }
            BackButton {
                objectName: "backButton"
                visible: root.header.leading === IslandHeader.Leading.back
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, leadingRow.room)
                title: root.header.pageTitle
                onClicked: root.header.goBack()
            }
        }
    }

    Item {
        id: trailingWing
        objectName: "trailingWing"
        anchors.right: parent.right
        width: root.header.wingWidth
        height: parent.height

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            StopButton {
                objectName: "stopSpeakingButton"
                visible: root.header.stopSpeakingShown
                anchors.verticalCenter: parent.verticalCenter
                help: Texts.string("notch.help.stopSpeaking", Texts.language)
                onClicked: root.header.stopSpeaking()
            }
            ActivityBars {
                objectName: "activityBars"
                visible: root.header.activityShown
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 16
                phase: root.state.phase
                level: root.state.level
            }
            StopButton {
                objectName: "stopListeningButton"
                visible: root.header.stopListeningShown
                anchors.verticalCenter: parent.verticalCenter
                help: Texts.string("notch.help.stopListening", Texts.language)
                onClicked: root.header.stopListening()
            }
            WingButton {
                objectName: "newChatButton"
                visible: root.header.pageControlsShown && root.header.newChatShown
                anchors.verticalCenter: parent.verticalCenter
                symbol: "plus"
                help: Texts.string("chat.new", Texts.language)
                onClicked: root.header.newChat()
            }
            PinButton {
                objectName: "pinButton"
                visible: root.header.pageControlsShown && root.header.pinShown
                anchors.verticalCenter: parent.verticalCenter
                pinned: root.header.pinned
                onClicked: root.header.togglePin()
            }
            WingButton {
                objectName: "shortcutsButton"
                visible: root.header.pageControlsShown && root.header.shortcutsShown
                anchors.verticalCenter: parent.verticalCenter
                symbol: "command"
                active: root.header.shortcutsActive
                help: Texts.string("notch.tile.shortcuts", Texts.language)
                onClicked: root.header.openShortcuts()
            }
            WingButton {
                objectName: "historyButton"
                visible: root.header.pageControlsShown
                anchors.verticalCenter: parent.verticalCenter
                symbol: "clock.arrow.circlepath"
                active: root.header.historyActive
                help: root.header.historyHelp
                onClicked: root.header.toggleHistory()
            }
            WingButton {
                objectName: "settingsButton"
                visible: root.header.pageControlsShown
                anchors.verticalCenter: parent.verticalCenter
                symbol: "gearshape"
                active: root.header.settingsActive
                help: root.header.settingsHelp
                onClicked: root.header.toggleSettings()
            }
        }
    }
}
