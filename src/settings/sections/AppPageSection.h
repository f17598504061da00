#pragma once

#include "foundation/Job.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace vorlex {

class SettingsView;

// The app page of the settings: launch at login, the usage help, data export and import, the
// usage statistics, the developer card and quitting. Every control acts at once. A transfer runs
// on the main thread and is not cancelled when the page closes; its dialogs hang from the island.
class AppPageSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool launchFailed READ launchFailed NOTIFY changed)
    Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled NOTIFY changed)
    Q_PROPERTY(bool doneShown READ doneShown NOTIFY changed)
    Q_PROPERTY(bool failedShown READ failedShown NOTIFY changed)
    Q_PROPERTY(QString transferLine READ transferLine NOTIFY changed)
    Q_PROPERTY(bool developerShown READ developerShown CONSTANT)
    Q_PROPERTY(QString devMeetingKey READ devMeetingKey NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QVariantList usageRows READ usageRows NOTIFY changed)

public:
    explicit AppPageSection(SettingsView& view, QObject* parent = nullptr);

    bool launchAtLogin() const;
    // The autostart entry is not what the toggle asked for (an autostart folder that cannot be
    // written, or a program that is not installed): the notice shows, the choice stays stored
    // and the program applies it again at its next start.
    bool launchFailed() const { return m_launchFailed; }
    bool analyticsEnabled() const;
    bool working() const;
    bool devMeetingRecording() const;
    // The exported or imported line, and the failed notice.
    bool doneShown() const;
    bool failedShown() const;
    // "devMode", read once as the page is built.
    bool developerShown() const { return m_developerShown; }
    QString devMeetingKey() const;

    // Stores the choice, then registers or removes the login item and reads back what it became.
    Q_INVOKABLE void setLaunchAtLogin(bool value);
    // Stores the choice, then erases the statistics (off) or starts them, making a new code (on).
    Q_INVOKABLE void setAnalyticsEnabled(bool value);
    // Start a transfer whose dialogs belong to the window of from; ignored while one runs.
    Q_INVOKABLE void exportData(QQuickItem* from = nullptr);
    Q_INVOKABLE void importData(QQuickItem* from = nullptr);
    Q_INVOKABLE void toggleDevMeetingRecording();
    Q_INVOKABLE void devTriggerApproval();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void restartTour();
    Q_INVOKABLE void showChecklist();

    // The transfer's status line: "settings.data.exported", "settings.data.imported", the
    // failure in "settings.data.failed", or nothing; in the interface language.
    QString transferLine() const;
    // The four rows of the usage help: the key caps name the configured hotkeys.
    QVariantList usageRows() const;

    // The program the login item starts (tests give an installed-looking one).
    void setProgram(const QString& program) { m_program = program; }
    // Completes once the running transfer has ended.
    QCoro::Task<void> transferFinished() const;

Q_SIGNALS:
    void changed();

private:
    void startTransfer(bool isExport, QQuickItem* from);
    QCoro::Task<void> transferData(bool isExport, QPointer<QQuickItem> from);

    QPointer<SettingsView> m_view;
    QString m_program;
    bool m_launchFailed = false;
    bool m_developerShown = false;
    Job m_transfer;
};

} // namespace vorlex
