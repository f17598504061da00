#include "meetings/views/MeetingDetailModel.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "meetings/MeetingExport.h"
#include "meetings/views/MeetingsLook.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/filechooser/FileReveal.h"
#include "platform/quick/Texts.h"

#include <QtCore/QFileInfo>

namespace vorlex {

MeetingDetailModel::MeetingDetailModel(NotchActions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions))
{
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        // The rows hold texts of the language too: the speaker of one's own voice, the due day.
        showRows();
        Q_EMIT changed();
    });
    connect(&m_exportMenu, &MeetingExportMenu::chosen, this, &MeetingDetailModel::exportMeeting);
}

MeetingDetailModel::~MeetingDetailModel() = default;

void MeetingDetailModel::setMeeting(const Meeting& meeting)
{
    if (m_meeting && m_meeting->id != meeting.id)
        reset();
    const bool summaryMoved = !m_meeting || m_meeting->summary != meeting.summary;
    m_meeting = meeting;
    showRows();
    Q_EMIT changed();
    if (summaryMoved)
        Q_EMIT summaryChanged();
}

void MeetingDetailModel::showRows()
{
    m_transcript.setSegments(m_meeting ? m_meeting->segments : std::vector<TranscriptSegment>{});
    m_actionItems.setItems(m_meeting && m_meeting->summary ? m_meeting->summary->actionItems : std::vector<ActionItem>{});
}

void MeetingDetailModel::reset()
{
    m_meeting.reset();
    m_showTranscript = false;
    m_exportedPath.reset();
    m_exportError.reset();
    m_copied = false;
    m_copyResets.clear();
    m_exportMenu.close();
    showRows();
    Q_EMIT changed();
    Q_EMIT summaryChanged();
}

MeetingDetailContent MeetingDetailModel::content() const
{
    if (!m_meeting)
        return {};
    return MeetingDetailContent::of(*m_meeting, m_showTranscript, m_exportedPath.has_value(), m_exportError.has_value());
}

QString MeetingDetailModel::title() const { return m_meeting ? m_meeting->title : QString(); }

QString MeetingDetailModel::subtitle() const
{
    return m_meeting ? MeetingsLook::subtitle(*m_meeting, Clock::sharedNow()) : QString();
}

QString MeetingDetailModel::errorMessage() const
{
    return m_meeting ? m_meeting->errorMessage.value_or(QString()) : QString();
}

QString MeetingDetailModel::exportDoneText() const
{
    if (!m_exportedPath)
        return {};
    return Localization::shared().format(QStringLiteral("meetings.export.done"), {QFileInfo(*m_exportedPath).fileName()});
}

QString MeetingDetailModel::overview() const
{
    return m_meeting && m_meeting->summary ? m_meeting->summary->overview : QString();
}

bool MeetingDetailModel::hasTopItems() const
{
    const MeetingDetailContent shown = content();
    return shown.meetingBanner || shown.exportBanner || shown.exportDoneRow || shown.processing;
}

QStringList MeetingDetailModel::decisions() const
{
    return m_meeting && m_meeting->summary ? m_meeting->summary->decisions : QStringList();
}

QStringList MeetingDetailModel::openQuestions() const
{
    return m_meeting && m_meeting->summary ? m_meeting->summary->openQuestions : QStringList();
}

QString MeetingDetailModel::copySymbol() const { return QString::fromLatin1(m_copied ? "checkmark" : "doc.on.doc"); }

void MeetingDetailModel::toggleTranscript()
{
    if (!content().transcriptToggle)
        return;
    m_showTranscript = !m_showTranscript;
    Q_EMIT changed();
    Q_EMIT turned();
}

void MeetingDetailModel::copySummary()
{
    if (!m_meeting || !m_meeting->summary)
        return;
    Clipboard::shared().clear();
    Clipboard::shared().setText(MeetingExport::markdown(*m_meeting));
    m_copied = true;
    // Each copy has its own reset, so a second copy soon after ends with the first one's.
    m_copyResets.push_back(Clock::shared().schedule(std::chrono::milliseconds(1600), [this] {
        m_copied = false;
        Q_EMIT changed();
    }));
    Q_EMIT changed();
}

void MeetingDetailModel::exportMeeting(bool html)
{
    if (!m_meeting || !m_meeting->summary)
        return;
    try {
        m_exportedPath = MeetingExport::exportMeeting(*m_meeting, html);
        m_exportError.reset();
    } catch (const AppError& error) {
        m_exportError = Localization::shared().format(QStringLiteral("meetings.export.failed"), {error.message()});
        m_exportedPath.reset();
    }
    Q_EMIT changed();
}

void MeetingDetailModel::openExportMenu(QQuickItem* button)
{
    if (!button || !m_meeting || !m_meeting->summary)
        return;
    const QPointF topLeft = button->mapToGlobal(QPointF(0, 0));
    const QRect onScreen(topLeft.toPoint(), QSize(int(button->width()), int(button->height())));
    m_exportMenu.popup(onScreen, Texts::isRightToLeft());
}

void MeetingDetailModel::revealExport()
{
    if (m_exportedPath)
        revealFile(*m_exportedPath);
}

void MeetingDetailModel::retryMeeting()
{
    if (m_meeting && content().retry)
        NotchActions::call(m_actions.retryMeeting, m_meeting->id);
}

void MeetingDetailModel::summarize()
{
    if (m_meeting && content().main == MeetingDetailContent::Main::noSummary)
        NotchActions::call(m_actions.summarizeMeeting, m_meeting->id);
}

void MeetingDetailModel::createReminder(const QString& actionItemID)
{
    if (!m_meeting || !m_meeting->summary)
        return;
    const QUuid item = QUuid::fromString(actionItemID);
    for (const ActionItem& action : m_meeting->summary->actionItems) {
        if (action.id == item && !action.hasReminder()) {
            NotchActions::call(m_actions.createMeetingReminder, m_meeting->id, item);
            return;
        }
    }
}

} // namespace vorlex
