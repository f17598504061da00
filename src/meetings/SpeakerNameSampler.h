#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "meetings/MeetingTranscriber.h"
#include "platform/accessibility/AccessibleRef.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex {

class AtspiReader;
struct AtspiNode;

// While a meeting records, reads the meeting application's windows on the accessibility bus
// every 2 s for a label that says who is speaking ("Deniz is speaking") and notes a mark each
// time that name changes. The reads are asynchronous, so a slow application never holds up the
// main thread: a tick still walking when the next is due is skipped, and stop cancels the walk.
// Main thread only.
class SpeakerNameSampler {
public:
    // What the sampler asks of the system; tests give their own.
    struct Peers {
        std::function<QCoro::Task<bool>()> trusted;
        std::function<std::optional<qint64>(const QString& bundleID)> processOf;
    };

    static constexpr std::chrono::milliseconds interval{2000};
    static constexpr std::chrono::milliseconds timeout{500};
    static constexpr int deepest = 11;
    static constexpr int childLimit = 40;

    SpeakerNameSampler();
    explicit SpeakerNameSampler(Peers peers);
    ~SpeakerNameSampler();
    SpeakerNameSampler(const SpeakerNameSampler&) = delete;
    SpeakerNameSampler& operator=(const SpeakerNameSampler&) = delete;

    // Stops, then samples the application with that bundle id once trust is confirmed; marks are
    // timed from startedAt. Without trust (logged) or without the application nothing samples.
    void start(const QString& bundleID, const QDateTime& startedAt);
    // Ends sampling and forgets everything, the marks included.
    void stop();
    bool isSampling() const { return bool(m_timer); }
    const std::vector<SpeakerMark>& marks() const { return m_marks; }

    // The name a label gives as the one speaking, cleaned; nothing when it names no speaker.
    static std::optional<QString> speakerName(const QString& label);

    // After each tick's walk has ended, found or not (tests wait on it).
    std::function<void()> onSampled;

private:
    void scheduleTick();
    QCoro::Task<void> begin(QString bundleID, QDateTime startedAt, CancelToken token);
    QCoro::Task<void> sample(qint64 pid, CancelToken token);
    static QCoro::Task<std::optional<QString>> readActiveSpeaker(qint64 pid, CancelToken token);
    static QCoro::Task<std::optional<QString>> walk(AtspiReader& reader, AccessibleRef ref, AtspiNode node, int depth);
    // The children as the agent perceives them: the showing ones, else all.
    static QCoro::Task<std::vector<std::pair<AccessibleRef, AtspiNode>>> perceivedChildren(AtspiReader& reader,
                                                                                           AccessibleRef ref);

    Peers m_peers;
    std::vector<SpeakerMark> m_marks;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<QDateTime> m_startedAt;
    std::optional<QString> m_bundleID;
    std::optional<qint64> m_pid;
    std::unique_ptr<CancelSource> m_cancel;
    Job m_starting;
    Job m_walk;
};

} // namespace vorlex
