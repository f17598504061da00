/*
 * Writes the status fields into AppState and drives the single timer that clears them again. The
 * timed writers stop the running timer, show their texts and then schedule the hide, which puts
 * the fields back to idle. The AppState also serves as the timer's context and has to outlive this
 * object, which holds it by reference.
 */
#include "state/StatusLine.h"

#include "foundation/Localization.h"
#include "state/IslandNavigation.h"

namespace vorlex {

using namespace std::chrono_literals;
using Phase = AppState::Phase;

StatusLine::StatusLine(AppState& state) : m_state(state), m_hideTask(&state) {}

StatusLine::~StatusLine() = default;

void StatusLine::setStatus(std::optional<Phase> phase, std::optional<QString> title, std::optional<QString> detail)
{
    if (phase)
        m_state.setPhase(*phase);
    if (title)
        m_state.setTitle(*title);
    if (detail)
        m_state.setDetail(*detail);
    m_state.setVisible(true);
}

void StatusLine::show(Phase phase, const QString& title, const QString& detail)
{
    m_state.setPhase(phase);
    m_state.setTitle(title);
    m_state.setDetail(detail);
    m_state.setLevel(0);
    m_state.setVisible(true);
}

void StatusLine::showFailure(const QString& detail)
{
    cancelHideTimer();
    show(Phase::failure, Localization::shared().string(QStringLiteral("status.problem")), detail);
    scheduleHide(6s);
}

void StatusLine::showSuccess(bool quick)
{
    cancelHideTimer();
    show(Phase::success, Localization::shared().string(QStringLiteral("status.ok")), QString());
    m_state.navigation().setRestorePanel(AppState::RestorePanel::chat);
    scheduleHide(quick ? 2s : 5s);
}

void StatusLine::showNotice(const QString& title, const QString& detail)
{
    cancelHideTimer();
    show(Phase::notice, title, detail);
    scheduleHide(2s);
}

void StatusLine::showTaskStrip(const QString& text)
{
    // A strip already showing only gets the new text; its level and a running hide timer stay as
    // they are.
    if (m_state.phase() == Phase::task) {
        m_state.setTitle(text);
        return;
    }
    // Another phase, or an idle line that is still visible, keeps its place and the text is
    // dropped.
    if (m_state.phase() != Phase::idle || m_state.visible())
        return;
    cancelHideTimer();
    show(Phase::task, text, QString());
}

void StatusLine::hide()
{
    // Also drops a hide that is already queued, which could otherwise clear a line shown later.
    cancelHideTimer();
    m_state.setPhase(Phase::idle);
    m_state.setTitle(QString());
    m_state.setDetail(QString());
    m_state.setLevel(0);
    m_state.setVisible(false);
}

void StatusLine::cancelHideTimer() { m_hideTask.cancel(); }

void StatusLine::scheduleHide(Clock::Duration delay)
{
    m_hideTask.start(delay, [this] { hide(); });
}

} // namespace vorlex
