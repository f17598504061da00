import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The alarm card: the bell, the time it rang, the title, the note and the prepared task's
// state, a close button, and the two capsule buttons at the trailing edge. It reports its
// height, from which the island sizes itself.
Item {
    id: root
    objectName: "reminderAlarm"

    required property ReminderAlarmCard card

    implicitHeight: stack.implicitHeight + 20
    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    onImplicitHeightChanged: root.card.reportContentHeight(root.implicitHeight)
    Component.onCompleted: root.card.reportContentHeight(root.implicitHeight)

    Column {
        id: stack
        x: 18
        y: 6
        width: parent.width - 36
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(texts.implicitHeight, 20)

            Symbol {
                id: bell
                objectName: "alarmBell"
                y: 1
                symbol: "bell.and.waves.left.and.right.fill"
                pixelSize: 19
                tint: RemindersLook.reminderAccent
            }
            Column {
                id: texts
                anchors.left: bell.right
                anchors.leftMargin: 10
                anchors.right: close.left
                anchors.rightMargin: 10
                spacing: 2

                UiText {
                    objectName: "alarmTime"
                    width: parent.width
                    height: implicitHeight
                    text: root.card.timeLine
                    size: 10
                    weight: Font.DemiBold
                    color: RemindersLook.white(0.5)
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                UiText {
                    objectName: "alarmTitle"
                    width: parent.width
                    height: implicitHeight
                    text: root.card.title
                    size: 13.5
                    weight: Font.DemiBold
                    color: RemindersLook.white(0.95)
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                UiText {
                    objectName: "alarmNote"
                    visible: root.card.note.length > 0
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    text: root.card.note
                    size: 11
                    color: RemindersLook.white(0.6)
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                Row {
                    objectName: "alarmTask"
                    visible: root.card.hasTask
                    topPadding: 2
                    spacing: 4
                    Symbol {
                        objectName: "alarmTaskSymbol"
                        anchors.verticalCenter: taskText.verticalCenter
                        symbol: root.card.taskSymbol
                        pixelSize: 8.5
                        tint: RemindersLook.taskLineColor(root.card.resultReady)
                    }
                    UiText {
                        id: taskText
                        objectName: "alarmTaskText"
                        width: Math.min(implicitWidth, texts.width - 13)
                        height: implicitHeight
                        text: root.card.taskText
                        size: 9.5
                        weight: Font.Medium
                        color: RemindersLook.taskLineColor(root.card.resultReady)
                        elide: Text.ElideRight
                    }
                }
            }
            RowIconButton {
                id: close
                objectName: "alarmClose"
                anchors.right: parent.right
                y: 1
                symbol: "xmark"
                tint: RemindersLook.white(0.55)
                help: Texts.string("reminders.alert.close", Texts.language)
                onClicked: root.card.close()
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AlarmButton {
                objectName: "alarmFirst"
                title: root.card.firstTitle
                onClicked: root.card.pressFirst()
            }
            AlarmButton {
                objectName: "alarmSecond"
                title: root.card.secondTitle
                prominent: true
                onClicked: root.card.pressSecond()
            }
        }
    }
}
