pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls

// The voice picker: the chosen voice as an orb with its name and detail between two wrapping
// chevrons, and, with two voices or more, a row of name capsules that keeps the chosen one in
// the middle. The selection is the caller's; every choice goes to `picked`.
Column {
    id: root
    objectName: "voiceStrip"

    // [{id, name, detail}], never empty.
    property var options: []
    property int selected: 0
    readonly property int count: root.options.length
    readonly property var current: root.count > 0 ? root.options[Math.min(root.selected, root.count - 1)] : ({id: "", name: "", detail: ""})

    signal picked(int index)

    spacing: 8

    KitButton {
        objectName: "voiceStripOrb"
        anchors.horizontalCenter: parent.horizontalCenter
        width: SectionsLook.orbSize
        height: SectionsLook.orbSize
        help: Texts.string("settings.voice.preview", Texts.language)
        onClicked: root.picked(root.selected)
        VoiceOrb {
            anchors.fill: parent
            seed: root.current.id
            isAutomatic: root.current.id === ""
        }
    }

    component Chevron: KitButton {
        id: chevron
        property string symbol
        width: 22
        height: 22
        enabled: root.count >= 2
        Symbol {
            anchors.centerIn: parent
            symbol: chevron.symbol
            pixelSize: 13
            tint: Qt.rgba(1, 1, 1, SectionsLook.chevronOpacity(root.count))
        }
    }

    Row {
        width: root.width
        spacing: 10
        Chevron {
            objectName: "voiceStripPrevious"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            onClicked: root.picked(SectionsLook.previousIndex(root.selected, root.count))
        }
        Column {
            width: root.width - 64
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            UiText {
                objectName: "voiceStripName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.current.name
                size: 13
                weight: Font.DemiBold
                color: "white"
                elide: Text.ElideRight
            }
            UiText {
                objectName: "voiceStripDetail"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.current.detail
                size: 10.5
                color: Qt.rgba(1, 1, 1, 0.5)
                elide: Text.ElideRight
            }
        }
        Chevron {
            objectName: "voiceStripNext"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            onClicked: root.picked(SectionsLook.nextIndex(root.selected, root.count))
        }
    }

    Flickable {
        id: capsules
        objectName: "voiceStripCapsules"
        visible: root.count >= 2
        width: root.width
        height: 22
        contentWidth: capsuleRow.width + 4
        contentHeight: height
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        // Until the selection first changes, every layout change centres the chosen capsule at
        // once; from then on a new selection scrolls to it in 0.2 s.
        property bool placed: false
        function centre(animated: bool) {
            const item = capsuleRepeater.itemAt(root.selected);
            if (!item)
                return;
            capsuleRow.forceLayout();
            const target = SectionsLook.centredScroll(capsuleRow.x + item.x, item.width, capsules.width, capsules.contentWidth);
            scroll.stop();
            if (animated) {
                scroll.to = target;
                scroll.start();
            } else {
                capsules.contentX = target;
            }
        }
        NumberAnimation {
            id: scroll
            target: capsules
            property: "contentX"
            duration: 200
            easing.type: Easing.OutQuad
        }
        onWidthChanged: if (!capsules.placed) capsules.centre(false)
        onContentWidthChanged: if (!capsules.placed) capsules.centre(false)
        Connections {
            target: root
            function onSelectedChanged() {
                capsules.placed = true;
                capsules.centre(true);
            }
        }

        Row {
            id: capsuleRow
            x: Math.max(2, (capsules.width - capsuleRow.width) / 2)
            height: capsules.height
            spacing: 5
            Repeater {
                id: capsuleRepeater
                model: root.options
                delegate: KitButton {
                    id: capsule
                    required property var modelData
                    required property int index
                    readonly property bool chosen: capsule.index === root.selected
                    objectName: "voiceCapsule_" + capsule.index
                    y: (capsules.height - height) / 2
                    width: capsuleTitle.implicitWidth + 14
                    height: capsuleTitle.implicitHeight + 6
                    onClicked: root.picked(capsule.index)
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: SectionsLook.capsuleFill(capsule.chosen)
                    }
                    UiText {
                        id: capsuleTitle
                        x: 7
                        y: 3
                        text: capsule.modelData.name
                        size: 10
                        weight: SectionsLook.capsuleWeight(capsule.chosen)
                        color: SectionsLook.capsuleTitle(capsule.chosen)
                    }
                }
            }
        }
    }
}
