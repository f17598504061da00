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
                                if (segment.modelData.field <= 1) {
                                    calendarHost.active = true;
                                    (calendarHost.item as MonthPopup).popup.open();
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The month grid is made at its first opening.
    Loader {
        id: calendarHost
        active: false
        // The loader keeps the source and the field for every later making.
        Component.onCompleted: setSource("MonthPopup.qml", { field: root.field, y: root.height + 4 })
    }
}
