#include "meetings/prompt/MeetingPromptCard.h"

#include "foundation/Localization.h"
#include "meetings/MeetingDetector.h"
#include "state/AppState.h"

namespace vorlex {
namespace {

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

} // namespace

MeetingPromptCard::MeetingPromptCard(AppState& state, NotchActions actions, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions))
{
    connect(&state, &AppState::meetingPromptChanged, this, &MeetingPromptCard::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, &MeetingPromptCard::changed);
}

bool MeetingPromptCard::present() const { return m_state.meetingPrompt().has_value(); }

QString MeetingPromptCard::heading() const { return text("meetings.prompt.title"); }

QString MeetingPromptCard::applicationName() const
{
    return present() ? MeetingDetector::applicationName(m_state.meetingPrompt()->source) : QString();
}

QString MeetingPromptCard::meetingTitle() const { return present() ? m_state.meetingPrompt()->title : QString(); }

QString MeetingPromptCard::startTitle() const { return text("meetings.prompt.start"); }

QString MeetingPromptCard::laterTitle() const { return text("meetings.prompt.later"); }

QString MeetingPromptCard::consent() const { return text("meetings.prompt.consent"); }

void MeetingPromptCard::start()
{
    if (present())
        NotchActions::call(m_actions.startMeetingFromPrompt);
}

void MeetingPromptCard::later()
{
    if (present())
        NotchActions::call(m_actions.dismissMeetingPrompt);
}

void MeetingPromptCard::reportContentHeight(qreal height)
{
    if (present())
        m_state.setMeetingPromptContentHeight(height);
}

} // namespace vorlex
