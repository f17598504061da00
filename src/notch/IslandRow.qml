import QtQuick
import Vorlex.Notch

// One row of the page switch: its view is made while the row shows or fades and destroyed
// after, and the row fades in and out. A measured card takes its own height; a page fills
// fillHeight.
Item {
    id: root

    required property NotchView view
    required property int row
    required property url source
    property var properties: ({})
    property bool measured: false
    property real fillHeight: 0
    readonly property bool current: root.view.page === root.row

    height: loader.height
    opacity: root.current ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    onVisibleChanged: root.sync()
    Component.onCompleted: {
        // A page fills its height; a measured card keeps the loader as tall as itself.
        if (!root.measured)
            loader.height = Qt.binding(() => root.fillHeight);
        root.sync();
    }

    function sync(): void {
        if (!root.visible)
            loader.source = "";
        else if (loader.status === Loader.Null)
            loader.setSource(root.source, root.properties);
    }

    Loader {
        id: loader
        width: root.width
    }
}
