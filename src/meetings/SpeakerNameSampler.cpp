#include "meetings/SpeakerNameSampler.h"

#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "meetings/MeetingDetector.h"
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"

#include <array>

namespace vorlex {

namespace {

// Tried in this order, each without regard to case.
const std::array<QString, 6>& speakingPhrases()
{
    static const std::array<QString, 6> phrases = {
        QStringLiteral(" is speaking"), QStringLiteral(", active speaker"), QStringLiteral(" is talking"),
        QStringLiteral(" konuşuyor"),   QStringLiteral(", aktif konuşmacı"), QStringLiteral(" konuşmakta"),
    };
    return phrases;
}

QString trimmedOf(const QString& text, const QString& characters)
{
    qsizetype first = 0, last = text.size();
    while (first < last && characters.contains(text[first]))
        ++first;
    while (last > first && characters.contains(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Whitespace but not line breaks.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0, last = text.size();
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Children an element may have before the rest are not looked at: the walk takes the first
// 40 showing ones, and an element listing thousands is a table, not a speaker's label.
constexpr size_t childrenConsidered = 400;

} // namespace

SpeakerNameSampler::SpeakerNameSampler()
    : SpeakerNameSampler(Peers{[] { return Permissions::accessibilityEnabled(); },
                               [](const QString& bundleID) { return MeetingDetector::runningProcess(bundleID); }})
{
}

SpeakerNameSampler::SpeakerNameSampler(Peers peers) : m_peers(std::move(peers)) {}

SpeakerNameSampler::~SpeakerNameSampler() { stop(); }

void SpeakerNameSampler::start(const QString& bundleID, const QDateTime& startedAt)
{
    stop();
    m_cancel = std::make_unique<CancelSource>();
    m_starting = Job::start(m_cancel->token(), [this, bundleID, startedAt](CancelToken token) {
        return begin(bundleID, startedAt, token);
    });
}

QCoro::Task<void> SpeakerNameSampler::begin(QString bundleID, QDateTime startedAt, CancelToken token)
{
    const bool trusted = co_await m_peers.trusted();
    // A stop while asking ends here, before this sampler (perhaps gone) is touched.
    if (token.isCancelled())
        co_return;
    if (!trusted) {
        logInfo(QStringLiteral("Konuşmacı adı örnekleme atlandı: erişilebilirlik izni yok."));
        co_return;
    }
    const std::optional<qint64> pid = m_peers.processOf(bundleID);
    if (!pid)
        co_return;
    m_bundleID = bundleID;
    m_pid = pid;
    m_startedAt = startedAt;
    m_marks.clear();
    scheduleTick();
}

void SpeakerNameSampler::stop()
{
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
    m_starting = {};
    m_walk = {};
    m_timer.reset();
    m_startedAt.reset();
    m_pid.reset();
    m_bundleID.reset();
    m_marks.clear();
}

void SpeakerNameSampler::scheduleTick()
{
    m_timer = Clock::shared().schedule(interval, [this] {
        scheduleTick();
        if (!m_pid || !m_startedAt || !m_bundleID || !m_cancel)
            return;
        if (m_walk.isValid() && !m_walk.isFinished())
            return;
        m_walk = Job::start(m_cancel->token(), [this, pid = *m_pid](CancelToken token) { return sample(pid, token); });
    });
}

QCoro::Task<void> SpeakerNameSampler::sample(qint64 pid, CancelToken token)
{
    const std::optional<QString> name = co_await readActiveSpeaker(pid, token);
    if (token.isCancelled())
        co_return;
    // Canonically equivalent spellings are one name.
    if (name && m_startedAt
        && (m_marks.empty()
            || m_marks.back().name.normalized(QString::NormalizationForm_C) != name->normalized(QString::NormalizationForm_C)))
        m_marks.push_back({double(m_startedAt->msecsTo(Clock::sharedNow())) / 1000.0, *name});
    if (onSampled)
        onSampled();
}

QCoro::Task<std::optional<QString>> SpeakerNameSampler::readActiveSpeaker(qint64 pid, CancelToken token)
{
    const std::optional<QDBusConnection> bus = co_await AtspiBus::connection(timeout);
    if (!bus || token.isCancelled())
        co_return std::nullopt;
    AtspiReader reader(*bus, timeout, token);
    std::optional<AccessibleRef> application;
    for (const AccessibleRef& app : co_await reader.applications()) {
        if (token.isCancelled())
            co_return std::nullopt;
        if (const auto appPid = co_await reader.processId(app.service); appPid == pid) {
            application = app;
            break;
        }
    }
    if (!application || token.isCancelled())
        co_return std::nullopt;
    // Its windows are its children, in the order it gives them.
    for (const AccessibleRef& window : co_await reader.children(*application)) {
        if (token.isCancelled())
            co_return std::nullopt;
        std::optional<AtspiNode> node = co_await reader.basics(window);
        if (!node)
            continue;
        if (std::optional<QString> name = co_await walk(reader, window, std::move(*node), 0))
            co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SpeakerNameSampler::walk(AtspiReader& reader, AccessibleRef ref, AtspiNode node,
                                                            int depth)
{
    if (depth > deepest)
        co_return std::nullopt;
    std::vector<QString> texts{node.description, node.name};
    if (node.offers("Text"))
        if (const std::optional<QString> text = co_await reader.textRange(ref, 0, AtspiReader::kMaxText))
            texts.push_back(*text);
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (std::optional<QString> name = speakerName(trimmed))
            co_return name;
    }
    std::vector<std::pair<AccessibleRef, AtspiNode>> children = co_await perceivedChildren(reader, ref);
    if (children.size() > size_t(childLimit))
        children.resize(size_t(childLimit));
    for (auto& [child, childNode] : children)
        if (std::optional<QString> name = co_await walk(reader, child, std::move(childNode), depth + 1))
            co_return name;
    co_return std::nullopt;
}

QCoro::Task<std::vector<std::pair<AccessibleRef, AtspiNode>>> SpeakerNameSampler::perceivedChildren(AtspiReader& reader,
                                                                                                     AccessibleRef ref)
{
    std::vector<AccessibleRef> refs = co_await reader.children(ref);
    if (refs.size() > childrenConsidered)
        refs.resize(childrenConsidered);
    std::vector<std::pair<AccessibleRef, AtspiNode>> all, showing;
    for (const AccessibleRef& child : refs) {
        std::optional<AtspiNode> node = co_await reader.basics(child);
        if (!node)
            continue;
        if (AXNames::has(node->states, AXNames::State::showing))
            showing.emplace_back(child, *node);
        all.emplace_back(child, std::move(*node));
    }
    co_return showing.empty() ? all : showing;
}

std::optional<QString> SpeakerNameSampler::speakerName(const QString& label)
{
    static const QString edges = QStringLiteral(",.:-");
    for (const QString& phrase : speakingPhrases()) {
        const qsizetype at = label.indexOf(phrase, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // The second trim comes last, so a blank it uncovers stays part of the name.
        QString name = trimmedOf(label.left(at).trimmed(), edges);
        if (name.size() < 2 || name.size() > 60)
            continue;
        for (const QString& marker : {QStringLiteral("(you)"), QStringLiteral("(sen)"), QStringLiteral("(siz)")})
            if (name.toLower().endsWith(marker))
                name = trimmedOfBlanks(name.left(name.size() - marker.size()));
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

} // namespace vorlex
