#include "meetings/views/MeetingDetailModel.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "meetings/MeetingExport.h"
#include "meetings/views/MeetingsLook.h"
#include "platform/clipboard/Clipboard.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QDesktopServices>

namespace vorlex {

MeetingDetailModel::MeetingDetailModel(NotchActions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions))
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &MeetingDetailModel::changed);
}

MeetingDetailModel::~MeetingDetailModel() = default;

void MeetingDetailModel::setMeeting(const Meeting& meeting)
{
    if (m_meeting && m_meeting->id != meeting.id)
        reset();
    m_meeting = meeting;
    Q_EMIT changed();
}

void MeetingDetailModel::reset()
{
    m_meeting.reset();
    m_showTranscript = false;
    m_exportedPath.reset();
    m_exportError.reset();
    m_copied = false;
    m_copyResets.clear();
    Q_EMIT changed();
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

QString MeetingDetailModel::copySymbol() const { return QString::fromLatin1(m_copied ? "checkmark" : "doc.on.doc"); }

void MeetingDetailModel::toggleTranscript()
{
    if (!content().transcriptToggle)
        return;
    m_showTranscript = !m_showTranscript;
    Q_EMIT changed();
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

void MeetingDetailModel::revealExport()
{
    if (!m_exportedPath)
        return;
    const QUrl file = QUrl::fromLocalFile(*m_exportedPath);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(*m_exportedPath).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        finished->deleteLater();
    });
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
