import QtQuick
import Vorlex.Tasks.Views

// A task's state at a glance: the spinner while it runs, else the status's symbol, centred in
// the frame its host gives it.
Item {
    id: root

    property int status

    implicitWidth: 16
    implicitHeight: 16

    // Made only while the task runs: most cards show a symbol.
    Loader {
        anchors.fill: parent
        active: TasksLook.statusSymbol(root.status).length === 0
        sourceComponent: SpinnerRing { objectName: "spinner" }
    }
    Glyph {
        objectName: "statusSymbol"
        anchors.centerIn: parent
        visible: symbol.length > 0
        symbol: TasksLook.statusSymbol(root.status)
        pixelSize: TasksLook.statusSymbolSize(root.status)
        colour: TasksLook.statusSymbolColor(root.status)
    }
}
