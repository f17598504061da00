import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A multi-line editor of a fixed height with a placeholder, a border marking unsaved values
// and, near the limit, a character counter. Every edit is cut to `limit` user-perceived
// characters before it reaches the owner through `edited`; the owner binds `text` back.
Column {
    id: root
    objectName: "textEditorField"

    property string text
    property string placeholder
    property bool dirty: false
    property int limit: 1500
    property real editorHeight: 62
    readonly property real scaling: Typography.scaling(11.5)

    signal edited(string text)

    spacing: 3

    Rectangle {
        id: frame
        objectName: "textEditorFrame"
        width: root.width
        height: root.editorHeight
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: SettingsRowsLook.editorBorder(root.dirty)

        UiText {
            objectName: "textEditorPlaceholder"
            x: 7
            y: 6
            width: frame.width - 14
            widthGiven: true
            visible: edit.length === 0
            text: root.placeholder
            size: 11.5
            color: Qt.rgba(1, 1, 1, 0.32)
            wrapMode: Text.WordWrap
        }
        Flickable {
            id: scroll
            objectName: "textEditorScroll"
            x: 3
            y: 2
            width: frame.width - 6
            height: frame.height - 4
            contentWidth: width
            contentHeight: edit.height * root.scaling
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: KitScrollBar {}

            // Half sizes are drawn at twice the size and scaled down, as UiText does.
            TextEdit {
                id: edit
                objectName: "textEditorInput"
                width: scroll.width / root.scaling
                scale: root.scaling
                transformOrigin: Item.TopLeft
                leftPadding: 4 / root.scaling
                rightPadding: 4 / root.scaling
                topPadding: 4 / root.scaling
                bottomPadding: 4 / root.scaling
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText
                color: Qt.rgba(1, 1, 1, 0.9)
                selectionColor: Qt.rgba(1, 1, 1, 0.25)
                selectedTextColor: "white"
                font.family: Typography.family
                font.pixelSize: Typography.pixelSize(11.5)

                Component.onCompleted: edit.text = root.text
                // The text is read once: each read copies all of it out of the document.
                onTextChanged: {
                    const typed = edit.text;
                    const cut = SettingsRowsLook.limitedText(typed, root.limit);
                    if (cut !== typed) {
                        const caret = edit.cursorPosition;
                        edit.text = cut;
                        edit.cursorPosition = Math.min(caret, cut.length);
                    }
                    if (cut !== root.text)
                        root.edited(cut);
                }
                onCursorRectangleChanged: {
                    const top = edit.cursorRectangle.y * root.scaling;
                    const bottom = (edit.cursorRectangle.y + edit.cursorRectangle.height) * root.scaling;
                    if (top < scroll.contentY)
                        scroll.contentY = top;
                    else if (bottom > scroll.contentY + scroll.height)
                        scroll.contentY = bottom - scroll.height;
                }
            }
        }
    }
    UiText {
        objectName: "textEditorCounter"
        anchors.right: parent.right
        visible: text.length > 0
        text: SettingsRowsLook.counterText(root.text, root.limit, Texts.language)
        size: 9
        family: Typography.monoFamily
        color: Qt.rgba(1, 1, 1, 0.4)
    }

    Connections {
        target: root
        function onTextChanged() {
            if (edit.text !== root.text)
                edit.text = root.text;
        }
    }
}
