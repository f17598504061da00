import QtQuick
import QtQuick.Shapes
import Vorlex.Guides

// The coach's ring around its target and the caption bubble pointing at it.
Item {
    id: root

    required property CoachView view

    Rectangle {
        x: root.view.highlight.x
        y: root.view.highlight.y
        width: root.view.highlight.width
        height: root.view.highlight.height
        radius: root.view.ringRadius
        color: root.view.drawsFill ? root.view.fillColor : "transparent"
        border.color: root.view.strokeColor
        border.width: root.view.strokeWidth
    }

    Shape {
        anchors.fill: parent

        ShapePath {
            fillColor: root.view.bubbleColor
            strokeWidth: -1
            startX: root.view.arrowLeft.x
            startY: root.view.arrowLeft.y

            PathLine {
                x: root.view.arrowRight.x
                y: root.view.arrowRight.y
            }
            PathLine {
                x: root.view.arrowTip.x
                y: root.view.arrowTip.y
            }
            PathLine {
                x: root.view.arrowLeft.x
                y: root.view.arrowLeft.y
            }
        }
    }

    Rectangle {
        x: root.view.bubble.x
        y: root.view.bubble.y
        width: root.view.bubble.width
        height: root.view.bubble.height
        radius: root.view.bubbleRadius
        color: root.view.bubbleColor
    }

    Text {
        x: root.view.textOrigin.x
        y: root.view.textOrigin.y
        text: root.view.text
        font: root.view.font
        color: root.view.textColor
    }
}
