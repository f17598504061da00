import QtQuick
import Vorlex.Platform.Quick

// A caption line under a settings control: small, dim and wrapping over the full width, which
// its user always gives.
UiText {
    widthGiven: true
    size: 10
    color: Qt.rgba(1, 1, 1, 0.55)
    wrapMode: Text.WordWrap
}
