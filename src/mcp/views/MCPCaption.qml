import QtQuick
import Vorlex.Platform.Quick

// The screen's caption: small, dim, wrapped over as many lines as it needs.
UiText {
    width: parent ? parent.width : implicitWidth
    size: 9.5
    color: Qt.rgba(1, 1, 1, 0.4)
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
}
