import QtQuick
import Vorlex.Settings.Controls

// The rounded, outlined card that groups the rows of one topic: a column at the leading edge
// with `spacing` between rows, padded 11 on every side.
Rectangle {
    id: root
    objectName: "settingsCard"

    property real spacing: 8
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 22
    implicitHeight: column.implicitHeight + 22
    radius: 10
    color: SettingsControlsLook.cardFill
    border.width: 1
    border.color: SettingsControlsLook.cardStroke

    Column {
        id: column
        x: 11
        y: 11
        width: root.width - 22
        spacing: root.spacing
        // A column sets only its rows' y, and mirroring does not move them: a row narrower than
        // the card is put at the leading edge, the right one in a mirrored layout. The rows are
        // placed once they are all made, not again at each one's arrival, and after that as
        // rows come and go.
        property bool made: false
        Component.onCompleted: {
            column.made = true;
            column.placeRows();
        }
        onChildrenChanged: if (column.made) column.placeRows()
        function placeRows(): void {
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i];
                row.x = Qt.binding(function() { return column.LayoutMirroring.enabled ? column.width - row.width : 0; });
            }
        }
    }
}
