#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex {

// A speech-to-text engine as the dictation service drives it: one run from start to stop or
// cancel, partial transcripts and input levels meanwhile. Engines are shared (held by
// std::shared_ptr) and used on the main thread, where their callbacks run too.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    // The engine's label in the start log line and the dictation metric.
    virtual QString engineName() const = 0;
    // The newest transcript of the current or last run.
    virtual QString latestTranscript() const = 0;
    // Whether latestTranscript grows while the user speaks.
    virtual bool isLive() const = 0;
    // The user-facing message of the current or last run's failure.
    virtual std::optional<QString> lastErrorMessage() const = 0;
    // Whether audio already heard is still being turned into text, so a stop now waits
    // for it longer than usual.
    virtual bool isCatchingUp() const { return false; }

    // Whether the run's text stays out of the log (dictation into a password field): the
    // engine then logs only how long it is. Taken at start.
    virtual void setConcealsTranscript(bool conceal) { (void)conceal; }

    // Called with latestTranscript after every change.
    virtual void setOnPartial(std::function<void(const QString&)> callback) = 0;
    // Called with the input level, and with 0 when a run ends by stop or cancel.
    virtual void setOnLevel(std::function<void(float)> callback) = 0;

    // Begins a run (nothing when one is going): an empty transcript, no error, a new run
    // counter so late results of an earlier run are dropped. Throws AppError with a localized
    // message, and then is not running.
    virtual void start(const QString& localeIdentifier) = 0;
    // Ends the run and gives its final text, trimmed; at once with latestTranscript when not
    // running. An empty text with lastErrorMessage set means the run failed. Never throws.
    virtual QCoro::Task<QString> stop() = 0;
    // Abandons the run, capture and pending network work alike; nothing when idle.
    virtual void cancel() = 0;
};

} // namespace vorlex
