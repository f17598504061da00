#include "meetings/views/MeetingsPageModel.h"

#include "foundation/Localization.h"
#include "meetings/MeetingCenter.h"
#include "meetings/MeetingStore.h"
#include "meetings/views/MeetingsLook.h"
#include "state/AppState.h"

namespace vorlex {

MeetingsPageModel::MeetingsPageModel(AppState& state, MeetingCenter& center, NotchActions actions, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_center(center),
      m_actions(std::move(actions)),
      m_list(center.store()),
      m_detail(m_actions)
{
    for (auto signal : {&MeetingCenter::isRecordingChanged, &MeetingCenter::elapsedChanged,
                        &MeetingCenter::lastErrorMessageChanged, &MeetingCenter::transcriptionProgressChanged})
        connect(&center, signal, this, &MeetingsPageModel::headerChanged);
    connect(&state, &AppState::permissionsChanged, this, &MeetingsPageModel::headerChanged);
    connect(&Localization::shared(), &Localization::languageChanged, this, &MeetingsPageModel::headerChanged);
    // The running time ticks once a second; the rows and the page of an unfinished meeting follow it.
    connect(&center, &MeetingCenter::elapsedChanged, &m_list, &MeetingListModel::refreshRunning);
    connect(&center, &MeetingCenter::elapsedChanged, &m_detail, &MeetingDetailModel::changed);
    connect(&center.store(), &MeetingStore::meetingsChanged, this, &MeetingsPageModel::sync);
    connect(&state, &AppState::meetingDetailIDChanged, this, &MeetingsPageModel::sync);
    sync();
}

MeetingsPageModel::~MeetingsPageModel() = default;

void MeetingsPageModel::sync()
{
    const QUuid selected = m_state.meetingDetailID();
    const std::optional<Meeting> meeting = selected.isNull() ? std::nullopt : m_center.store().meeting(selected);
    Content next = Content::empty;
    if (meeting) {
        m_detail.setMeeting(*meeting);
        next = Content::detail;
    } else {
        if (m_detail.meeting())
            m_detail.reset();
        if (m_list.rowCount() > 0)
            next = Content::list;
    }
    if (next != m_content) {
        m_content = next;
        Q_EMIT contentChanged();
    }
}

bool MeetingsPageModel::recording() const { return m_center.isRecording(); }

MeetingRecordControl MeetingsPageModel::recordControl() const
{
    return MeetingRecordControl::of(m_center.isRecording(), m_state.permissions(), m_center.elapsed(),
                                    m_center.transcriptionProgress());
}

MeetingNotice MeetingsPageModel::notice() const
{
    return MeetingNotice::of(m_center.isRecording(), m_state.permissions(), m_center.lastErrorMessage());
}

QString MeetingsPageModel::grantTitle() const { return MeetingsLook::text("common.grant"); }

QString MeetingsPageModel::emptyTitle() const { return MeetingsLook::text("meetings.empty.title"); }

QString MeetingsPageModel::emptyBody() const { return MeetingsLook::text("meetings.empty.body"); }

QString MeetingsPageModel::deleteHelp() const { return MeetingsLook::text("meetings.help.delete"); }

void MeetingsPageModel::toggleRecording()
{
    if (recordEnabled())
        NotchActions::call(m_actions.toggleMeetingRecording);
}

void MeetingsPageModel::grant()
{
    const MeetingNotice current = notice();
    if (current.kind == MeetingNotice::Kind::permission)
        NotchActions::call(m_actions.openPermission, current.pane);
}

void MeetingsPageModel::openMeeting(const QString& meetingID)
{
    const QUuid id = QUuid::fromString(meetingID);
    if (!id.isNull())
        m_state.setMeetingDetailID(id);
}

void MeetingsPageModel::deleteMeeting(const QString& meetingID)
{
    const QUuid id = QUuid::fromString(meetingID);
    const std::optional<Meeting> meeting = id.isNull() ? std::nullopt : m_center.store().meeting(id);
    if (meeting && meeting->state != MeetingState::recording)
        NotchActions::call(m_actions.deleteMeeting, id);
}

void MeetingsPageModel::back() { m_state.setMeetingDetailID(QUuid()); }

} // namespace vorlex
