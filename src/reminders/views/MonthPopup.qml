pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The date capsule's month grid: the month's name with arrows to the months around it, the
// weekdays and six weeks of days; days before today are not offered. Made at its first opening.
Item {
    id: root

    required property ReminderDateField field
    property alias popup: calendar

    Popup {
        id: calendar
        objectName: "datePopup"
        padding: 8
        onAboutToShow: root.field.openMonth()
        background: Rectangle {
            radius: 10
            color: Qt.rgba(0.12, 0.12, 0.13, 1)
            border.width: 1
            border.color: RemindersLook.white(0.12)
        }

        Column {
            spacing: 4
            Item {
                width: days.width
                height: 18
                RowIconButton {
                    objectName: "previousMonth"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.left"
                    onClicked: root.field.showMonth(-1)
                }
                UiText {
                    objectName: "monthTitle"
                    anchors.centerIn: parent
                    width: implicitWidth
                    height: implicitHeight
                    text: root.field.monthTitle
                    size: 10.5
                    weight: Font.DemiBold
                }
                RowIconButton {
                    objectName: "nextMonth"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.right"
                    onClicked: root.field.showMonth(1)
                }
            }
            Row {
                Repeater {
                    model: root.field.weekdays
                    UiText {
                        required property string modelData
                        width: 24
                        height: implicitHeight
                        text: modelData
                        size: 8.5
                        color: RemindersLook.white(0.45)
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
            Grid {
                id: days
                objectName: "monthGrid"
                columns: 7
                Repeater {
                    model: root.field.monthDays
                    Rectangle {
                        id: cell
                        required property var modelData
                        objectName: "dayCell"
                        width: 24
                        height: 20
                        radius: 10
                        color: cell.modelData.chosen ? RemindersLook.reminderAccent : "transparent"
                        opacity: cell.modelData.inMonth ? 1 : 0.35
                        UiText {
                            anchors.centerIn: parent
                            width: implicitWidth
                            height: implicitHeight
                            text: String(cell.modelData.day)
                            size: 9.5
                            color: cell.modelData.chosen ? "black" : RemindersLook.white(cell.modelData.allowed ? 0.85 : 0.3)
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: cell.modelData.allowed
                            onClicked: {
                                root.field.chooseDay(cell.modelData.key);
                                calendar.close();
                            }
                        }
                    }
                }
            }
        }
    }
}
