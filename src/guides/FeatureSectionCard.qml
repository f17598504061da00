pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// One card of the features page: the header row opens and closes it; open, it lists the
// section's features. Its rows exist only while it is open (and while they fade out).
Rectangle {
    id: card
    objectName: "featureCard_" + section.id

    required property FeaturesView view
    required property var section

    readonly property bool isOpen: view.expanded.includes(section.id)
    readonly property bool hovering: header.containsMouse
    readonly property bool bright: isOpen || hovering
    // What the pointer changes eases over 0.12 s, what opening changes over 0.16 s.
    property int lookDuration: 120
    property var rowModel: []

    onIsOpenChanged: {
        lookDuration = 160;
        if (isOpen)
            rowModel = view.items(section.id);
    }
    onHoveringChanged: lookDuration = 120

    implicitHeight: column.implicitHeight + 20
    radius: 13
    color: view.cardFill(bright)
    border.width: 1
    border.color: view.cardBorder(bright)
    Behavior on color { ColorAnimation { duration: card.lookDuration; easing.type: Easing.OutQuad } }
    Behavior on border.color { ColorAnimation { duration: card.lookDuration; easing.type: Easing.OutQuad } }

    Column {
        id: column
        x: 11
        y: 10
        width: card.width - 22
        spacing: 9

        // The whole row takes the click, the gaps too.
        MouseArea {
            id: header
            objectName: "featureCardHeader"
            width: parent.width
            height: headerRow.implicitHeight
            hoverEnabled: true
            onClicked: card.view.toggle(card.section.id)

            Row {
                id: headerRow
                width: parent.width
                spacing: 9

                Rectangle {
                    objectName: "featureBadge"
                    width: 26
                    height: 26
                    radius: 8
                    color: card.view.badgeFill(card.bright)
                    Behavior on color { ColorAnimation { duration: card.lookDuration; easing.type: Easing.OutQuad } }
                    Symbol {
                        anchors.centerIn: parent
                        symbol: card.section.icon
                        pixelSize: 11.5
                        opacity: 0.9
                    }
                }
                Column {
                    width: headerRow.width - 26 - 14 - 2 * headerRow.spacing
                    spacing: 2
                    UiText {
                        objectName: "featureCardTitle"
                        width: parent.width
                        height: implicitHeight
                        wrapMode: Text.Wrap
                        text: Texts.string(card.section.titleKey, Texts.language)
                        size: 12.5
                        weight: Font.DemiBold
                        color: Qt.rgba(1, 1, 1, 0.95)
                    }
                    UiText {
                        objectName: "featureCardSummary"
                        width: parent.width
                        height: implicitHeight
                        wrapMode: Text.Wrap
                        text: Texts.string(card.section.summaryKey, Texts.language)
                        size: 10.5
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                }
                Item {
                    width: 14
                    height: 26
                    Symbol {
                        objectName: "featureChevron"
                        anchors.centerIn: parent
                        symbol: "chevron.right"
                        pixelSize: 10
                        opacity: card.view.chevronOpacity(card.hovering)
                        rotation: card.isOpen ? 90 : 0
                        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                        Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                    }
                }
            }
        }

        Item {
            id: rowsBox
            objectName: "featureRows"
            width: parent.width
            visible: height > 0
            height: card.isOpen ? rows.implicitHeight + 1 : 0
            opacity: card.isOpen ? 1 : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            onHeightChanged: if (height === 0 && !card.isOpen) card.rowModel = []

            Column {
                id: rows
                y: 1
                width: parent.width
                spacing: 8
                Repeater {
                    model: card.rowModel
                    FeatureRow {
                        required property var modelData
                        item: modelData
                        width: rows.width
                    }
                }
            }
        }
    }

    component FeatureRow: Item {
        id: row
        objectName: "featureRow_" + item.id

        required property var item

        implicitHeight: texts.implicitHeight

        Rectangle {
            y: 5
            width: 3.5
            height: 3.5
            radius: 1.75
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        Column {
            id: texts
            x: 3.5 + 7
            width: row.width - x
            spacing: 2

            Item {
                id: firstLine
                width: parent.width
                height: Math.max(title.height, caps.height)
                UiText {
                    id: title
                    objectName: "featureRowTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, firstLine.width - (caps.width > 0 ? caps.width + 5 : 0))
                    height: implicitHeight
                    wrapMode: Text.Wrap
                    text: Texts.string(row.item.titleKey, Texts.language)
                    size: 11.5
                    weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
                Row {
                    id: caps
                    x: title.width + 5
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    Repeater {
                        model: row.item.caps
                        Rectangle {
                            id: cap
                            required property string modelData
                            objectName: "featureKeyCap"
                            implicitWidth: capLabel.implicitWidth + 9
                            implicitHeight: capLabel.implicitHeight + 4
                            radius: 4.5
                            color: Qt.rgba(1, 1, 1, 0.12)
                            UiText {
                                id: capLabel
                                objectName: "featureKeyCapText"
                                anchors.centerIn: parent
                                text: cap.modelData
                                family: Typography.monoFamily
                                size: 8.5
                                weight: Font.Medium
                                color: Qt.rgba(1, 1, 1, 0.75)
                            }
                        }
                    }
                }
            }
            UiText {
                objectName: "featureRowBody"
                width: parent.width
                height: implicitHeight
                wrapMode: Text.Wrap
                lineHeight: 1.12
                text: Texts.string(row.item.bodyKey, Texts.language)
                size: 10.5
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
    }
}
