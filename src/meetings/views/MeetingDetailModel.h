#pragma once

#include "foundation/Clock.h"
#include "meetings/Meeting.h"
#include "meetings/views/MeetingActionItemsModel.h"
#include "meetings/views/MeetingDetailContent.h"
#include "meetings/views/MeetingExportMenu.h"
#include "meetings/views/MeetingTranscriptModel.h"
#include "meetings/views/MeetingsLook.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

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
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString copyHelp READ copyHelp NOTIFY changed)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY changed)
    Q_PROPERTY(QString openFolderTitle READ openFolderTitle NOTIFY changed)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY changed)
    Q_PROPERTY(QString noSummaryText READ noSummaryText NOTIFY changed)
    Q_PROPERTY(QString summarizeTitle READ summarizeTitle NOTIFY changed)
    Q_PROPERTY(bool hasTopItems READ hasTopItems NOTIFY changed)
    Q_PROPERTY(vorlex::MeetingTranscriptModel* transcript READ transcript CONSTANT)
    Q_PROPERTY(vorlex::MeetingActionItemsModel* actionItems READ actionItems CONSTANT)
    Q_PROPERTY(QStringList decisions READ decisions NOTIFY summaryChanged)
    Q_PROPERTY(QStringList openQuestions READ openQuestions NOTIFY summaryChanged)
    Q_PROPERTY(bool hasActionItems READ hasActionItems NOTIFY summaryChanged)
    Q_PROPERTY(QString exportHelp READ exportHelp NOTIFY changed)
    Q_PROPERTY(QString transcriptTitle READ transcriptTitle NOTIFY changed)
    Q_PROPERTY(QString decisionsTitle READ decisionsTitle NOTIFY changed)
    Q_PROPERTY(QString actionsTitle READ actionsTitle NOTIFY changed)
    Q_PROPERTY(QString openTitle READ openTitle NOTIFY changed)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor bannerFill READ bannerFill CONSTANT)
    Q_PROPERTY(QColor bannerBorder READ bannerBorder CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor spinnerColour READ spinnerColour CONSTANT)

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

    QString overview() const;
    // Anything above the main block (a banner, the export row, the processing row), which then
    // stands 12 above it.
    bool hasTopItems() const;
    MeetingTranscriptModel* transcript() { return &m_transcript; }
    MeetingActionItemsModel* actionItems() { return &m_actionItems; }
    QStringList decisions() const;
    QStringList openQuestions() const;
    bool hasActionItems() const { return m_actionItems.rowCount() > 0; }
    MeetingExportMenu& exportMenu() { return m_exportMenu; }
    QString exportHelp() const { return MeetingsLook::text("meetings.export"); }
    QString transcriptTitle() const { return MeetingsLook::text("meetings.tab.transcript"); }
    QString decisionsTitle() const { return MeetingsLook::text("meetings.block.decisions"); }
    QString actionsTitle() const { return MeetingsLook::text("meetings.block.actions"); }
    QString openTitle() const { return MeetingsLook::text("meetings.block.open"); }
    QString copyHelp() const { return MeetingsLook::text("meetings.copy"); }
    QString retryTitle() const { return MeetingsLook::text("common.retry"); }
    QString openFolderTitle() const { return MeetingsLook::text("meetings.export.openFolder"); }
    QString summaryTitle() const { return MeetingsLook::text("meetings.block.summary"); }
    QString noSummaryText() const { return MeetingsLook::text("meetings.noSummary"); }
    QString summarizeTitle() const { return MeetingsLook::text("meetings.summarize"); }
    static QColor amber() { return MeetingsLook::warningAmber(); }
    static QColor bannerFill() { return MeetingsLook::withOpacity(MeetingsLook::warningAmber(), 0.1); }
    static QColor bannerBorder() { return MeetingsLook::withOpacity(MeetingsLook::warningAmber(), 0.28); }
    static QColor green() { return MeetingsLook::successGreen(); }
    static QColor spinnerColour() { return MeetingsLook::spinnerTint(); }

    Q_INVOKABLE void toggleTranscript();
    // The summary as Markdown on the clipboard; the check mark shows for 1.6 s from each copy.
    Q_INVOKABLE void copySummary();
    Q_INVOKABLE void exportMeeting(bool html);
    // The export menu under its button, while the meeting has a summary.
    Q_INVOKABLE void openExportMenu(QQuickItem* button);
    // The file manager shows the exported file in its folder (FileManager1 on the session
    // bus), else the folder opens; the file is not checked.
    Q_INVOKABLE void revealExport();
    Q_INVOKABLE void retryMeeting();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void createReminder(const QString& actionItemID);

Q_SIGNALS:
    void changed();
    void summaryChanged();
    // The transcript took the summary's place or gave it back, after everything it changed.
    void turned();

private:
    void showRows();

    NotchActions m_actions;
    std::optional<Meeting> m_meeting;
    bool m_showTranscript = false;
    std::optional<QString> m_exportedPath;
    std::optional<QString> m_exportError;
    bool m_copied = false;
    std::vector<std::unique_ptr<ClockTimer>> m_copyResets;
    MeetingTranscriptModel m_transcript;
    MeetingActionItemsModel m_actionItems;
    MeetingExportMenu m_exportMenu;
};

} // namespace vorlex
