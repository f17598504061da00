pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Guides
import Vorlex.Platform.Quick

// The getting-started checklist panel: the header with the seal, the count and the two
// controls, the progress bar and, while expanded, the quests and the finish section.
Item {
    id: root
    objectName: "checklistView"

    required property ChecklistLook look
    property bool appeared: false

    implicitWidth: 306
    implicitHeight: card.height

    Component.onCompleted: root.appeared = true

    Rectangle {
        id: card
        objectName: "checklistCard"
        width: 306
        height: stack.implicitHeight
        y: root.appeared ? 0 : 14
        opacity: root.appeared ? 1 : 0
        radius: 14
        color: Qt.rgba(0.13, 0.13, 0.13, 1)
        border.color: TourLook.white(0.11)
        border.width: 1
        onHeightChanged: root.look.measurePanel(card.height)
        Component.onCompleted: root.look.measurePanel(card.height)

        Behavior on y { NumberAnimation { duration: root.look.appearDuration; easing: root.look.appearSpring } }
        Behavior on opacity { NumberAnimation { duration: root.look.appearDuration; easing: root.look.appearSpring } }

        Column {
            id: stack
            width: parent.width
            spacing: 0

            Item {
                objectName: "checklistHeader"
                width: parent.width
                height: 30 + 22

                Row {
                    x: 12
                    y: 11
                    width: parent.width - 24
                    height: 30
                    spacing: 9

                    Item {
                        objectName: "checklistSeal"
                        width: 26
                        height: 26
                        anchors.verticalCenter: parent.verticalCenter
                        scale: root.look.iconVisible ? 1 : 0.4
                        opacity: root.look.iconVisible ? 1 : 0
                        Behavior on scale { NumberAnimation { duration: root.look.sealDuration; easing: root.look.sealSpring } }
                        Behavior on opacity { NumberAnimation { duration: root.look.sealDuration; easing: root.look.sealSpring } }
                        Rectangle {
                            anchors.fill: parent
                            radius: 13
                            color: TourLook.tinted(root.look.sealAmber, 0.16)
                        }
                        Symbol {
                            anchors.centerIn: parent
                            symbol: "checkmark.seal.fill"
                            tint: root.look.sealAmber
                            pixelSize: 12.5
                        }
                    }

                    Column {
                        id: titles
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 26 - pill.width - 20 - 20 - 4 * 9 - 6
                        spacing: 1
                        UiText {
                            objectName: "checklistTitle"
                            width: parent.width
                            text: Texts.string("checklist.title", Texts.language)
                            size: 12.5
                            weight: Font.DemiBold
                            color: TourLook.white(0.95)
                            elide: Text.ElideRight
                        }
                        UiText {
                            objectName: "checklistSubtitle"
                            width: parent.width
                            text: root.look.subtitle
                            size: 10
                            color: TourLook.white(0.45)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }

                    Item { width: 6; height: 1 }

                    Rectangle {
                        id: pill
                        objectName: "checklistPill"
                        anchors.verticalCenter: parent.verticalCenter
                        width: pillText.implicitWidth + 14
                        height: pillText.implicitHeight + 5
                        radius: height / 2
                        color: root.look.pillFill
                        UiText {
                            id: pillText
                            objectName: "checklistPillText"
                            anchors.centerIn: parent
                            text: root.look.pillText
                            size: 10.5
                            weight: Font.DemiBold
                            color: root.look.pillInk
                        }
                    }

                    ChecklistControl {
                        look: root.look
                        hoverId: "collapse"
                        symbol: "chevron.down"
                        turn: root.look.chevronRotation
                        help: root.look.collapseTip
                        onClicked: root.look.toggleCollapsed()
                    }
                    ChecklistControl {
                        look: root.look
                        hoverId: "close"
                        symbol: "xmark"
                        help: root.look.closeTip
                        onClicked: root.look.dismiss()
                    }
                }
            }

            Item {
                objectName: "checklistBar"
                width: parent.width
                height: 3 + root.look.barBottomPadding
                Rectangle {
                    id: track
                    x: 12
                    width: parent.width - 24
                    height: 3
                    radius: 1.5
                    color: TourLook.white(0.07)
                    Rectangle {
                        objectName: "checklistBarFill"
                        height: 3
                        radius: 1.5
                        width: root.look.fillWidth(track.width)
                        Behavior on width { NumberAnimation { duration: root.look.barDuration; easing: root.look.barSpring } }
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: root.look.barStart }
                            GradientStop { position: 1; color: root.look.barEnd }
                        }
                    }
                }
            }

            Column {
                objectName: "checklistListSection"
                width: parent.width
                visible: root.look.listShown
                height: visible ? implicitHeight : 0
                spacing: 0

                Flickable {
                    id: flick
                    objectName: "checklistList"
                    width: parent.width
                    height: root.look.shownListHeight
                    contentWidth: width
                    contentHeight: rows.implicitHeight + 8
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: KitScrollBar {}
                    onContentHeightChanged: root.look.measureList(flick.contentHeight)
                    Component.onCompleted: root.look.measureList(flick.contentHeight)

                    NumberAnimation {
                        id: toHead
                        target: flick
                        property: "contentY"
                        to: 0
                        duration: 250
                        easing: root.look.easeOut
                    }
                    Connections {
                        target: root.look
                        function onScrollToHead(animated: bool): void {
                            toHead.stop();
                            if (animated) {
                                toHead.from = flick.contentY;
                                toHead.start();
                            }
                            else
                                flick.contentY = 0;
                        }
                    }

                    // One row per quest for the panel's life: a tick moves its row below the open
                    // ones rather than rebuilding the list, which would lose the scroll position.
                    Item {
                        id: rows
                        x: 8
                        width: flick.width - 16
                        implicitHeight: rows.topOf(repeater.count) - (repeater.count > 0 ? 4 : 0)

                        function topOf(order: int): real {
                            let top = 0;
                            for (let i = 0; i < repeater.count; ++i) {
                                const row = repeater.itemAt(i) as ChecklistRow;
                                if (row && row.order < order)
                                    top += row.height + 4;
                            }
                            return top;
                        }

                        Repeater {
                            id: repeater
                            model: root.look.questIds
                            ChecklistRow {
                                width: rows.width
                                look: root.look
                                y: rows.topOf(order)
                            }
                        }
                    }
                }

                Column {
                    objectName: "checklistFinish"
                    visible: root.look.finishShown
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    topPadding: 2
                    bottomPadding: 12
                    spacing: 7
                    UiText {
                        x: 14
                        width: parent.width - 28
                        height: implicitHeight
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.string("checklist.allDone", Texts.language)
                        size: 10.5
                        color: TourLook.white(0.55)
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: finishText.implicitWidth + 32
                        height: finishText.implicitHeight + 10
                        radius: height / 2
                        color: TourLook.white(0.92)
                        UiText {
                            id: finishText
                            anchors.centerIn: parent
                            text: Texts.string("checklist.finish", Texts.language)
                            size: 11
                            weight: Font.DemiBold
                            color: "black"
                        }
                        KitButton {
                            objectName: "checklistFinishButton"
                            anchors.fill: parent
                            onClicked: root.look.dismiss()
                        }
                    }
                }
            }
        }
    }
}
