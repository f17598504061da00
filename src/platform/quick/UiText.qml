import QtQuick
import Vorlex.Platform.Quick

// Text in the interface font, white unless told otherwise; sizes are pixel sizes.
Text {
    font.family: Typography.family
    font.pixelSize: 12
    color: "white"
    textFormat: Text.PlainText
}
