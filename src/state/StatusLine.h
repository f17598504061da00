#pragma once

#include "state/AppState.h"
#include "state/QueuedTimer.h"

#include <optional>

namespace vorlex {

// The island's status line: the writers that show a phase with its texts (the fields are
// AppState's) and the timer that hides the line again. At most one hide timer is live; the
// timed writers replace it, setStatus leaves it running.
class StatusLine {
public:
    explicit StatusLine(AppState& state);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Writes what is given, then shows the line.
    void setStatus(std::optional<AppState::Phase> phase, std::optional<QString> title, std::optional<QString> detail);
    // Hides after 6 s.
    void showFailure(const QString& detail);
    // Hides after 2 s when quick, else after 5 s; the chat reopens when the pointer returns.
    void showSuccess(bool quick);
    // Hides after 2 s.
    void showNotice(const QString& title, const QString& detail);
    // Takes over only an idle, hidden line, or renames a strip that shows.
    void showTaskStrip(const QString& text);
    void hide();
    void scheduleHide(Clock::Duration delay);

    // The two ends of AppState::beginInteraction, which clears the island in between.
    void cancelHideTimer();
    // Shows the line with these texts and no level; no timer.
    void show(AppState::Phase phase, const QString& title, const QString& detail);

private:
    AppState& m_state;
    QueuedTimer m_hideTask;
};

} // namespace vorlex
