/*
 * Derives everything the header bar shows from the app state in one pass and passes its clicks on.
 * refresh builds a complete new set of values and publishes it only if it differs from the last
 * one. The controls change the app state, call an action or stop the speaker, but never touch the
 * shown values, so their effect appears with the next refresh. The state is held by reference and
 * must outlive the header.
 */
#include "notch/IslandHeader.h"

#include "foundation/Localization.h"
#include "state/AppState.h"
#include "voice/Speaker.h"

#include <algorithm>

namespace vorlex {

IslandHeader::IslandHeader(AppState& state, NotchActions actions, Speaker* speaker, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions)), m_speaker(speaker)
{
}

// An island of 425 around a notch of 200 leaves 112.5 on each side.
qreal IslandHeader::wingWidth(qreal islandWidth, qreal notchWidth)
{
    return std::max<qreal>(0, (islandWidth - notchWidth) * 0.5);
}

// The tests follow the page order of IslandGeometry::islandSize, so title and size agree on the
// page if two are open at once. A null detail id means the list is showing, not a single entry.
// With no page open, as on the home menu, the back text is the fallback.
QString IslandHeader::pageTitleKey(const AppState& s)
{
    if (s.settingsOpen())
        return QStringLiteral("notch.title.settings");
    if (s.tasksOpen())
        return s.taskDetailID().isNull() ? QStringLiteral("notch.title.tasks") : QStringLiteral("notch.title.task");
    if (s.remindersOpen())
        return QStringLiteral("notch.title.reminders");
    if (s.meetingsOpen())
        return s.meetingDetailID().isNull() ? QStringLiteral("notch.title.meetings")
                                            : QStringLiteral("notch.title.meeting");
    if (s.connectionsOpen())
        return QStringLiteral("notch.title.connections");
    if (s.featuresOpen())
        return QStringLiteral("notch.title.features");
    if (s.shortcutsOpen())
        return QStringLiteral("notch.shortcuts.title");
    if (s.clipboardOpen())
        return QStringLiteral("notch.title.clipboard");
    if (s.chatOpen())
        return s.chatHistoryOpen() ? QStringLiteral("notch.title.history") : QStringLiteral("notch.title.chat");
    return QStringLiteral("common.back");
}

void IslandHeader::refresh(qreal islandWidth, qreal notchWidth, bool pageMode, bool statusIsLive)
{
    using P = AppState::Phase;
    const AppState& s = m_state;
    const Localization& texts = Localization::shared();
    const P phase = s.phase();
    Values v;
    v.wingWidth = wingWidth(islandWidth, notchWidth);
    // A live status takes the leading wing even in page mode, and an empty title then leaves the
    // wing empty instead of bringing back the brand or back control.
    if (!pageMode || statusIsLive)
        v.leading = s.title().isEmpty() ? Leading::none : Leading::status;
    else
        v.leading = s.menuOpen() ? Leading::brand : Leading::back;
    v.statusTitle = s.title();
    v.limitBadge = s.dictationLimitBadge();
    v.pageTitle = texts.string(pageTitleKey(s));
    v.stopSpeaking = phase == P::speaking;
    // Speaking counts as activity too, so the stop control and the activity display are both on in
    // that phase.
    v.activity = phase == P::listening || phase == P::thinking || phase == P::acting || phase == P::confirming
        || phase == P::speaking || phase == P::task;
    v.stopListening = !pageMode && phase == P::listening && s.listeningFromMenu();
    v.pageControls = pageMode && !statusIsLive;
    // These flags follow the open page alone and can be set while pageControls is false.
    v.newChat = s.chatOpen();
    v.pin = s.settingsOpen() || s.chatOpen() || s.tasksOpen() || s.remindersOpen() || s.meetingsOpen()
        || s.connectionsOpen() || s.featuresOpen() || s.clipboardOpen();
    v.pinned = s.pinned();
    v.shortcuts = s.menuOpen();
    v.shortcutsActive = s.shortcutsOpen();
    v.historyActive = s.chatHistoryOpen();
    v.historyHelp = texts.string(s.chatHistoryOpen() ? QStringLiteral("notch.help.historyClose")
                                                     : QStringLiteral("notch.help.historyOpen"));
    v.settingsActive = s.settingsOpen();
    v.settingsHelp =
        texts.string(s.settingsOpen() ? QStringLiteral("notch.help.home.return") : QStringLiteral("notch.help.settings"));
    // The comparison covers each field of Values, so a value kept elsewhere would change without a
    // signal.
    if (v == m_values)
        return;
    // Stored before the signal, because the getters that its receivers call read m_values.
    m_values = std::move(v);
    Q_EMIT changed();
}

void IslandHeader::openMenu() { m_state.openMenu(); }

void IslandHeader::goBack() { m_state.goBack(); }

void IslandHeader::stopSpeaking()
{
    if (m_speaker)
        m_speaker->stop();
}

void IslandHeader::stopListening() { NotchActions::call(m_actions.toggleListening); }

void IslandHeader::newChat() { NotchActions::call(m_actions.newChat); }

void IslandHeader::togglePin() { m_state.setPinned(!m_state.pinned()); }

void IslandHeader::openShortcuts() { m_state.openShortcuts(); }

void IslandHeader::toggleHistory() { NotchActions::call(m_actions.toggleHistory); }

void IslandHeader::toggleSettings()
{
    if (m_state.settingsOpen()) {
        // When leaving is refused, settings stay open; the return below still applies, so a
        // refusal doesn't run on into opening settings again.
        if (m_state.requestLeaveSettings())
            m_state.openMenu();
        return;
    }
    m_state.closeMenu();
    NotchActions::call(m_actions.openSettings);
}

} // namespace vorlex
