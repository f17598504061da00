pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The app category: launch at login, the usage help, data export and import, the usage
// statistics, the developer card while "devMode" is set, and quitting.
Column {
    id: root
    objectName: "appPage"

    required property SettingsView settings
    readonly property AppPageSection app: root.settings.app

    spacing: 10

    component Caption: UiText {
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "launchAtLoginCard"
            width: root.width
            CardTitle {
                text: Texts.string("settings.category.app", Texts.language)
                symbol: "power"
            }
            SettingsSwitch {
                objectName: "launchAtLoginSwitch"
                width: parent.width
                text: Texts.string("settings.app.launchAtLogin", Texts.language)
                checked: root.app.launchAtLogin
                onToggled: root.app.setLaunchAtLogin(checked)
            }
            NoticeRow {
                objectName: "launchAtLoginFailed"
                visible: root.app.launchFailed
                width: parent.width
                text: Texts.string("settings.app.launchAtLogin.failed", Texts.language)
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.app.launchAtLogin.caption", Texts.language)
            }
        }
    }

    Column {
        objectName: "usageSection"
        width: root.width
        spacing: 10

        Repeater {
            model: 1
            delegate: SettingsCard {
                objectName: "shortcutHelpCard"
                width: parent.width
                spacing: 10
                CardTitle {
                    text: Texts.string("settings.category.usage", Texts.language)
                    symbol: "questionmark.circle"
                }
                Repeater {
                    model: root.app.usageRows
                    delegate: ShortcutRow {
                        required property var modelData
                        width: parent.width
                        key: modelData.key
                        detail: modelData.detail
                    }
                }
            }
        }
        Repeater {
            model: 1
            delegate: SettingsCard {
                objectName: "tourCard"
                width: parent.width
                Caption {
                    width: parent.width
                    text: Texts.string("settings.usage.example", Texts.language)
                }
                KitPushButton {
                    objectName: "restartTourButton"
                    small: true
                    title: Texts.string("settings.usage.restartTour", Texts.language)
                    onClicked: root.app.restartTour()
                }
            }
        }
        Repeater {
            model: 1
            delegate: SettingsCard {
                objectName: "checklistCard"
                width: parent.width
                CardTitle {
                    text: Texts.string("settings.usage.checklist.title", Texts.language)
                    symbol: "checklist"
                }
                Caption {
                    width: parent.width
                    text: Texts.string("settings.usage.checklist.caption", Texts.language)
                }
                KitPushButton {
                    objectName: "checklistButton"
                    small: true
                    title: Texts.string("settings.usage.checklist.button", Texts.language)
                    onClicked: root.app.showChecklist()
                }
            }
        }
    }

    // The cards below the fold are made in the frame after the first.
    FrameStages {
        id: stages
    }
    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "dataCard"
            width: root.width
            CardTitle {
                text: Texts.string("settings.data.title", Texts.language)
                symbol: "shippingbox"
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.data.caption", Texts.language)
            }
            Row {
                objectName: "dataButtons"
                spacing: 12
                enabled: !root.app.working
                KitPushButton {
                    objectName: "exportButton"
                    anchors.verticalCenter: parent.verticalCenter
                    small: true
                    title: Texts.string("settings.data.export", Texts.language)
                    onClicked: root.app.exportData(this)
                }
                KitPushButton {
                    objectName: "importButton"
                    anchors.verticalCenter: parent.verticalCenter
                    small: true
                    title: Texts.string("settings.data.import", Texts.language)
                    onClicked: root.app.importData(this)
                }
                KitBusyIndicator {
                    objectName: "dataBusy"
                    anchors.verticalCenter: parent.verticalCenter
                    running: root.app.working
                }
            }
            Caption {
                objectName: "dataStatus"
                visible: root.app.doneShown
                width: parent.width
                text: root.app.transferLine
            }
            NoticeRow {
                objectName: "dataFailed"
                visible: root.app.failedShown
                width: parent.width
                text: root.app.transferLine
            }
        }
    }

    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "statisticsCard"
            width: root.width
            CardTitle {
                text: Texts.string("settings.stats.title", Texts.language)
                symbol: "chart.bar"
            }
            SettingsSwitch {
                objectName: "statisticsSwitch"
                width: parent.width
                text: Texts.string("settings.stats.toggle", Texts.language)
                checked: root.app.analyticsEnabled
                onToggled: root.app.setAnalyticsEnabled(checked)
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.stats.caption", Texts.language)
            }
            Caption {
                objectName: "statisticsOff"
                visible: !root.app.analyticsEnabled
                width: parent.width
                text: Texts.string("settings.stats.offCaption", Texts.language)
            }
        }
    }

    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "developerCard"
            visible: root.app.developerShown
            width: root.width
            CardTitle {
                text: Texts.string("settings.dev.title", Texts.language)
                symbol: "hammer.fill"
            }
            KitPushButton {
                objectName: "devApprovalButton"
                title: Texts.string("settings.dev.approval", Texts.language)
                onClicked: root.app.devTriggerApproval()
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.dev.approval.caption", Texts.language)
            }
            KitPushButton {
                objectName: "devMeetingButton"
                title: Texts.string(root.app.devMeetingKey, Texts.language)
                onClicked: root.app.toggleDevMeetingRecording()
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.dev.meeting.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: stages.stage >= 1 ? 1 : 0
        delegate: SettingsCard {
            objectName: "quitCard"
            width: root.width
            CardTitle {
                text: Texts.string("settings.quit.title", Texts.language)
                symbol: "power"
            }
            KitPushButton {
                objectName: "quitButton"
                destructive: true
                title: Texts.string("settings.quit.button", Texts.language)
                onClicked: root.app.quit()
            }
            Caption {
                width: parent.width
                text: Texts.string("settings.quit.caption", Texts.language)
            }
        }
    }
}
