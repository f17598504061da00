pragma ComponentBehavior: Bound

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings
import Vorlex.Settings.Controls
import Vorlex.Settings.Rows

// The support category: the version and the statistics code, the log file, and the problem
// report with its mail fallback.
Column {
    id: root
    objectName: "supportPage"

    required property SettingsView settings
    readonly property SupportSection support: root.settings.support

    spacing: 10

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "aboutCard"
            width: root.width
            spacing: 8
            CardTitle {
                text: Texts.string("settings.support.about.title", Texts.language)
                symbol: "info.circle"
            }
            LabeledField {
                width: parent.width
                title: Texts.string("settings.diagnostics.version", Texts.language)
                UiText {
                    objectName: "versionText"
                    text: root.support.versionText
                    family: Typography.monoFamily
                    size: 11
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
            LabeledField {
                objectName: "statsCodeField"
                visible: root.support.statsCode !== ""
                width: parent.width
                title: Texts.string("settings.stats.code.field", Texts.language)
                Row {
                    width: parent.width
                    spacing: 8
                    UiText {
                        objectName: "statsCode"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - copyButton.width - parent.spacing)
                        text: root.support.statsCode
                        family: Typography.monoFamily
                        size: 11
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                    KitPushButton {
                        id: copyButton
                        objectName: "copyCodeButton"
                        anchors.verticalCenter: parent.verticalCenter
                        small: true
                        title: Texts.string(root.support.copiedCode ? "settings.stats.code.copied" : "common.copy",
                                            Texts.language)
                        onClicked: root.support.copyStatsCode()
                    }
                }
            }
            SectionCaption {
                visible: root.support.statsCode !== ""
                width: parent.width
                text: Texts.string("settings.stats.code.caption", Texts.language)
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "diagnosticsCard"
            width: root.width
            spacing: 8
            CardTitle {
                text: Texts.string("settings.diagnostics.title", Texts.language)
                symbol: "stethoscope"
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.diagnostics.caption", Texts.language)
            }
            Row {
                spacing: 8
                KitPushButton {
                    objectName: "openLogButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: Texts.string("settings.diagnostics.open", Texts.language)
                    onClicked: root.support.openLogFile()
                }
                KitPushButton {
                    objectName: "revealLogButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: Texts.string("settings.diagnostics.reveal", Texts.language)
                    onClicked: root.support.revealLogFile()
                }
            }
        }
    }

    Repeater {
        model: 1
        delegate: SettingsCard {
            objectName: "bugReportCard"
            width: root.width
            spacing: 8
            CardTitle {
                text: Texts.string("settings.support.report.title", Texts.language)
                symbol: "envelope"
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.support.report.caption", Texts.language)
            }
            TextEditorField {
                objectName: "reportMessage"
                width: parent.width
                text: root.support.message
                placeholder: Texts.string("settings.support.report.placeholder", Texts.language)
                limit: root.support.messageLimit
                editorHeight: 96
                onEdited: (text) => root.support.setMessage(text)
            }
            SettingsTextField {
                objectName: "reportEmail"
                width: parent.width
                text: root.support.email
                placeholder: Texts.string("settings.support.report.email", Texts.language)
                limit: root.support.emailLimit
                disabled: root.support.sending
                fontSize: 11
                onEdited: (text) => root.support.setEmail(text)
                onSubmit: root.support.sendReport()
            }
            SectionCaption {
                width: parent.width
                text: Texts.string("settings.support.report.log", Texts.language)
            }
            Item {
                width: parent.width
                height: Math.max(sendButton.height, mailButton.height)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    KitPushButton {
                        id: sendButton
                        objectName: "sendReportButton"
                        anchors.verticalCenter: parent.verticalCenter
                        small: true
                        enabled: root.support.canSendReport
                        title: Texts.string("settings.support.report.send", Texts.language)
                        onClicked: root.support.sendReport()
                    }
                    KitBusyIndicator {
                        objectName: "reportBusy"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.support.sending
                        running: root.support.sending
                    }
                }
                KitPushButton {
                    id: mailButton
                    objectName: "mailReportButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    small: true
                    title: Texts.string("settings.support.report.mail", Texts.language)
                    onClicked: root.support.openSupportMail()
                }
            }
            Row {
                objectName: "reportSent"
                visible: root.support.sent
                width: parent.width
                spacing: 6
                Symbol {
                    symbol: "checkmark.circle.fill"
                    pixelSize: 12
                    tint: root.support.sentTint
                }
                SectionCaption {
                    width: parent.width - 18
                    text: Texts.string("settings.support.report.sent", Texts.language)
                }
            }
            NoticeRow {
                objectName: "reportFailed"
                visible: root.support.failureLine !== ""
                width: parent.width
                text: root.support.failureLine
            }
        }
    }
}
