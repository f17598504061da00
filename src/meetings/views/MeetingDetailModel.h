#pragma once

#include "foundation/Clock.h"
#include "meetings/Meeting.h"
#include "meetings/views/MeetingDetailContent.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

// The page of one stored meeting: the meeting value the list page hands in at every change of
// the store, and the page's own state (transcript shown, last export, copy confirmation), which
// starts afresh whenever another meeting is opened. Retry, summarise and reminders go through
// NotchActions; copy and export are done here.
class MeetingDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the meetings page.")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool meetingBanner READ meetingBanner NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool exportBanner READ exportBanner NOTIFY changed)
    Q_PROPERTY(QString exportError READ exportError NOTIFY changed)
    Q_PROPERTY(bool exportDoneRow READ exportDoneRow NOTIFY changed)
    Q_PROPERTY(QString exportDoneText READ exportDoneText NOTIFY changed)
    Q_PROPERTY(bool retry READ retry NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    Q_PROPERTY(QString processingText READ processingText NOTIFY changed)
    Q_PROPERTY(int main READ main NOTIFY changed)
    Q_PROPERTY(bool copyAndExport READ copyAndExport NOTIFY changed)
    Q_PROPERTY(bool transcriptToggle READ transcriptToggle NOTIFY changed)
    Q_PROPERTY(QString toggleTitle READ toggleTitle NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copySymbol READ copySymbol NOTIFY changed)

public:
    explicit MeetingDetailModel(NotchActions actions, QObject* parent = nullptr);
    ~MeetingDetailModel() override;

    // A meeting with another id starts the page state afresh; a newer value of the same
    // meeting keeps it.
    void setMeeting(const Meeting& meeting);
    // The page was left: its state goes, and a pending copy reset changes nothing visible.
    void reset();
    const std::optional<Meeting>& meeting() const { return m_meeting; }
    MeetingDetailContent content() const;

    QString title() const;
    QString subtitle() const;
    bool meetingBanner() const { return content().meetingBanner; }
    QString errorMessage() const;
    bool exportBanner() const { return content().exportBanner; }
    QString exportError() const { return m_exportError.value_or(QString()); }
    bool exportDoneRow() const { return content().exportDoneRow; }
    QString exportDoneText() const;
    QString exportedPath() const { return m_exportedPath.value_or(QString()); }
    bool retry() const { return content().retry; }
    bool processing() const { return content().processing; }
    QString processingText() const { return content().processingText; }
    int main() const { return int(content().main); }
    bool copyAndExport() const { return content().copyAndExport; }
    bool transcriptToggle() const { return content().transcriptToggle; }
    QString toggleTitle() const { return content().toggleTitle; }
    bool copied() const { return m_copied; }
    QString copySymbol() const;

    Q_INVOKABLE void toggleTranscript();
    // The summary as Markdown on the clipboard; the check mark shows for 1.6 s from each copy.
    Q_INVOKABLE void copySummary();
    Q_INVOKABLE void exportMeeting(bool html);
    // The file manager shows the exported file in its folder (FileManager1 on the session
    // bus), else the folder opens; the file is not checked.
    Q_INVOKABLE void revealExport();
    Q_INVOKABLE void retryMeeting();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void createReminder(const QString& actionItemID);

Q_SIGNALS:
    void changed();

private:
    NotchActions m_actions;
    std::optional<Meeting> m_meeting;
    bool m_showTranscript = false;
    std::optional<QString> m_exportedPath;
    std::optional<QString> m_exportError;
    bool m_copied = false;
    std::vector<std::unique_ptr<ClockTimer>> m_copyResets;
};

} // namespace vorlex
