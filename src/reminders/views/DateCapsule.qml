pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// The composer's date capsule: a calendar symbol and the compact field, day, month, hour and
// minute in the language's order. A click focuses a segment; Up, Down and the wheel step it,
// digits type into it; a click on the day or month also opens the month grid.
Rectangle {
    id: root
    objectName: "dateCapsule"

    required property ReminderDateField field

    implicitWidth: content.implicitWidth + 15
    implicitHeight: 22
    radius: height / 2
    color: RemindersLook.white(0.09)

    Row {
        id: content
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "calendar"
            pixelSize: 9
            tint: "white"
            opacity: 0.5
        }
        FocusScope {
            id: scope
            objectName: "dateField"
            anchors.verticalCenter: parent.verticalCenter
            width: segments.implicitWidth
            height: segments.implicitHeight
            activeFocusOnTab: true

            Keys.onUpPressed: root.field.step(1)
            Keys.onDownPressed: root.field.step(-1)
            Keys.onPressed: (event) => {
                if (event.text.length === 1 && event.text >= "0" && event.text <= "9") {
                    root.field.typeDigit(Number(event.text));
                    event.accepted = true;
                }
            }
            WheelHandler {
                onWheel: (event) => root.field.step(event.angleDelta.y > 0 ? 1 : -1)
            }

            Row {
                id: segments
                Repeater {
                    model: root.field.segments
                    Rectangle {
                        id: segment
                        required property var modelData
                        readonly property bool isField: segment.modelData.field >= 0
                        readonly property bool focused: scope.activeFocus && segment.modelData.field === root.field.focusedField
                        objectName: segment.isField ? "dateSegment" : "dateSeparator"
                        width: label.implicitWidth + (segment.isField ? 2 : 0)
                        height: label.implicitHeight
                        radius: 3
                        color: segment.focused ? RemindersLook.alpha(RemindersLook.reminderAccent, 0.35) : "transparent"
                        UiText {
                            id: label
                            x: segment.isField ? 1 : 0
                            width: implicitWidth
                            height: implicitHeight
                            text: segment.modelData.text
                            size: 10.5
                            weight: Font.Medium
                            color: RemindersLook.reminderAccent
                        }
                        MouseArea {
                            enabled: segment.isField
                            anchors.fill: parent
                            onClicked: {
                                root.field.focusedField = segment.modelData.field;
                                scope.forceActiveFocus();
                                if (segment.modelData.field <= 1)
                                    calendar.open();
                            }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: calendar
        objectName: "datePopup"
        y: root.height + 4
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
