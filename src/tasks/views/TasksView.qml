import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// The island's tasks page: the list, or the page of the task the state selects, the one
// fading into the other; the field takes the focus a moment after the page comes on screen.
Item {
    id: root
    objectName: "tasksPage"

    required property TasksPageModel page
    readonly property bool detailShown: root.page.detail.shown

    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: root.page.pageShown()

    Connections {
        target: root.page
        function onFocusRequested(): void {
            if (!root.detailShown)
                list.focusField();
        }
    }

    TaskListPage {
        id: list
        objectName: "taskList"
        anchors.fill: parent
        page: root.page
        opacity: root.detailShown ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    // Made while it shows or fades: most openings of the page show only the list, and the
    // page costs a frame's time to make.
    Loader {
        objectName: "taskDetail"
        anchors.fill: parent
        active: root.detailShown || opacity > 0
        opacity: root.detailShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        // The loader keeps the source and the model for every later making.
        Component.onCompleted: setSource("TaskDetailView.qml", { detail: root.page.detail })
    }
}
