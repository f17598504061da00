import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Meetings.Views

// The meeting's error or the last export's, in amber, with retry while the meeting failed with
// its audio kept.
Rectangle {
    id: banner
    objectName: "banner"

    required property MeetingDetailModel detail
    required property string message

    height: bannerText.height + 20
    radius: 12
    color: banner.detail.bannerFill
    border.width: 1
    border.color: banner.detail.bannerBorder
    Symbol {
        x: 10
        y: 10
        symbol: "exclamationmark.triangle.fill"
        pixelSize: 10
        tint: banner.detail.amber
    }
    UiText {
        id: bannerText
        x: 28
        y: 10
        width: banner.width - 38 - (retry.visible ? retry.width + 8 : 0)
        text: banner.message
        size: 10.5
        color: banner.detail.amber
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
    Rectangle {
        id: retry
        objectName: "retryButton"
        visible: banner.detail.retry
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 10
        width: retryLabel.width + 18
        height: 20
        radius: 10
        color: banner.detail.amber
        UiText { id: retryLabel; anchors.centerIn: parent; text: banner.detail.retryTitle; size: 10; weight: Font.DemiBold; color: "black" }
        KitButton { anchors.fill: parent; onClicked: banner.detail.retryMeeting() }
    }
}
