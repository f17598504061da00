#pragma once

#include "foundation/Job.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vorlex {

class AppState;
class SettingsStore;
class SettingsView;

// The support page of the settings: the version and the statistics code, the log file, and
// the problem report with its mail fallback. The two report texts are AppState's drafts, so a
// half-written report survives the page; an upload outlives the page too and still empties
// the message when it goes through.
class SupportSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString statsCode READ statsCode NOTIFY changed)
    Q_PROPERTY(bool copiedCode READ copiedCode NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool canSendReport READ canSendReport NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(QString failureLine READ failureLine NOTIFY changed)
    Q_PROPERTY(int messageLimit READ messageLimit CONSTANT)
    Q_PROPERTY(int emailLimit READ emailLimit CONSTANT)
    Q_PROPERTY(QColor sentTint READ sentTint CONSTANT)

public:
    static constexpr int kMessageLimit = 4000;
    static constexpr int kEmailLimit = 160;

    explicit SupportSection(SettingsView& view, QObject* parent = nullptr);
    ~SupportSection() override;

    int messageLimit() const { return kMessageLimit; }
    int emailLimit() const { return kEmailLimit; }
    // The mark of the sent line: the system green.
    QColor sentTint() const { return QColor(0x34, 0xC7, 0x59); }

    // The short version and the build number in parentheses, "?" for either when missing.
    static QString versionText();
    // The anonymous install id while statistics are on; empty otherwise.
    QString statsCode() const;
    bool copiedCode() const;
    QString message() const;
    QString email() const;
    bool sending() const;
    bool sent() const;
    // The failed state's text in the interface language; empty unless failed.
    QString failureLine() const;
    // Not while sending; a message of at least 10 characters without the surrounding white
    // space, and a reply address.
    bool canSendReport() const;

    // Keeps the first 4000 characters.
    Q_INVOKABLE void setMessage(const QString& text);
    Q_INVOKABLE void setEmail(const QString& text);
    // Puts the code on the clipboard and shows the copied mark for 2 s on the Clock; each press
    // times its own mark, so the mark goes 2 s after the first of quick presses.
    Q_INVOKABLE void copyStatsCode();
    Q_INVOKABLE void openLogFile();
    Q_INVOKABLE void revealLogFile();
    // Ignored unless canSendReport.
    Q_INVOKABLE void sendReport();
    Q_INVOKABLE void openSupportMail();

    // The mail to the setting "supportAddress": the message, "---", the program and its
    // version, the system's name and version, and the statistics code when there is one;
    // every query value percent-encoded.
    QUrl supportMailUrl(const QString& message) const;
    // Completes once the running upload has ended (tests).
    QCoro::Task<void> reportFinished() const;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> uploadReport(QPointer<SettingsView> view, QPointer<AppState> state, QByteArray body,
                                          const SettingsStore& settings);

    QPointer<SettingsView> m_view;
    Job m_upload;
    std::vector<Job> m_copyMarks;
};

} // namespace vorlex
