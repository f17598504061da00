#include "recall/memory/MemoryCenter.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "recall/memory/MemoryReply.h"
#include "recall/memory/MemoryTexts.h"

#include <QtCore/QPointer>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr int kKnownFactsInExtraction = 60;
// 180 days: an assistant-made fact not confirmed since is marked as a hint.
constexpr qint64 kStaleAfterMs = 15552000LL * 1000;

} // namespace

MemoryCenter::MemoryCenter(MemoryStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_clients(180s, 900s)
{
    m_store.onDeleteAll = [self = QPointer<MemoryCenter>(this)] {
        if (self)
            self->handleDeleteAll();
    };
    // The wait's timer must not outlive the clock that armed it.
    m_clockHook = Clock::onReplaced([this] {
        if (m_waitTimer && !m_waitDone.isDone()) {
            OneShot<> done = m_waitDone;
            m_waitTimer = Clock::shared().schedule(extractionDelay, [done]() mutable { done.resume(); });
        }
    });
    if (!m_store.pendingTurns().isEmpty())
        scheduleExtraction();
}

MemoryCenter::~MemoryCenter()
{
    m_extraction.cancel();
    m_waitTimer.reset();
}

MemoryCenter& MemoryCenter::shared()
{
    static MemoryCenter* center = new MemoryCenter(MemoryStore::shared());
    return *center;
}

bool MemoryCenter::memoryEnabled()
{
    return AppSettings::shared().defaults().boolean(QStringLiteral("memoryEnabled"));
}

void MemoryCenter::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void MemoryCenter::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void MemoryCenter::setLastReply(std::optional<QString> reply)
{
    if (m_lastReply == reply)
        return;
    m_lastReply = std::move(reply);
    Q_EMIT lastReplyChanged();
}

void MemoryCenter::recordTurn(const QString& userText, const QString& assistantText)
{
    if (!memoryEnabled())
        return;
    const QString user = userText.trimmed();
    if (Graphemes::count(user) < 13)
        return;
    const QString assistant = assistantText.trimmed();
    m_store.appendPendingTurn(QStringLiteral("User: ") + Graphemes::prefix(user, turnTextLimit)
        + QStringLiteral("\nAssistant: ") + Graphemes::prefix(assistant, turnTextLimit));
    scheduleExtraction();
}

QCoro::Task<QString> MemoryCenter::complete(
    QString system, QString user, bool preferSmallModel, CancelToken token)
{
    const AppSettings& settings = AppSettings::shared();
    const AIProvider provider = settings.provider();
    const std::shared_ptr<LLMClient> client = m_clients.client(provider);
    const QString model = preferSmallModel ? LLMClientSet::smallModel(provider) : settings.textModel();
    const QString effort
        = settings.defaults().string(QStringLiteral("effort")).value_or(QStringLiteral("medium"));
    JSONValue::Array messages { JSONValue::object({ { "role", JSONValue("user") },
        { "content",
            JSONValue::array(
                { JSONValue::object({ { "type", JSONValue("text") }, { "text", JSONValue(user) } }) }) } }) };
    // Named, not braced: GCC takes no braced list inside a co_await.
    std::vector<ToolDefinition> noTools;
    LLMClient::TextCallback noStreaming;
    const AssistantTurn turn = co_await client->send(
        model, effort, system, std::move(messages), std::move(noTools), false, std::move(noStreaming), token);
    co_return turn.text;
}

QCoro::Task<std::optional<QString>> MemoryCenter::request(QString system, QString user, bool preferSmallModel,
    QString failureLine, bool panelJob, CancelToken token)
{
    const QPointer<MemoryCenter> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await complete(std::move(system), std::move(user), preferSmallModel, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && !isCancellation(failure)) {
        const QString description = errorDescription(failure);
        logError(failureLine + description);
        if (panelJob)
            setLastError(description);
    }
    co_return std::nullopt;
}

void MemoryCenter::scheduleExtraction()
{
    m_extraction.cancel();
    m_extraction = Job::start([self = QPointer<MemoryCenter>(this)](CancelToken token) -> QCoro::Task<void> {
        co_await self->waitBeforeExtraction(token);
        if (!self || token.isCancelled())
            co_return;
        co_await self->extractPendingTurns(token);
    });
}

QCoro::Task<void> MemoryCenter::waitBeforeExtraction(CancelToken token)
{
    token.throwIfCancelled();
    OneShot<> done;
    m_waitDone = done;
    m_waitTimer = Clock::shared().schedule(extractionDelay, [done]() mutable { done.resume(); });
    const CancelRegistration registration
        = token.onCancel([done]() mutable { done.fail(std::make_exception_ptr(CancelledError())); });
    co_await done;
}

QCoro::Task<void> MemoryCenter::extractPendingTurns(CancelToken token)
{
    if (!memoryEnabled() || m_store.pendingTurns().isEmpty() || m_isExtracting)
        co_return;
    m_isExtracting = true;
    m_store.evictedDuringExtraction = 0;
    const int64_t sent = m_store.pendingTurns().size();
    const int64_t generation = m_wipeGeneration;
    QStringList known;
    for (const MemoryItem& item : m_store.itemsByScore()) {
        if (known.size() == kKnownFactsInExtraction)
            break;
        known.append(QStringLiteral("- ") + item.text);
    }
    const QString user = QStringLiteral("What you already know:\n")
        + (known.isEmpty() ? QStringLiteral("(no entries yet)") : known.join(QLatin1Char('\n')))
        + QStringLiteral("\n\nNew conversation:\n") + m_store.pendingTurns().join(QStringLiteral("\n\n"));

    const QPointer<MemoryCenter> self(this);
    const std::optional<QString> reply = co_await request(MemoryTexts::extractionPrompt(), user, true,
        QStringLiteral("Bellek çıkarımı başarısız: "), false, token);
    if (!self)
        co_return;
    // After a failure, or a new turn or a wipe that ended the request, the turns wait for the
    // next extraction.
    if (!reply || m_wipeGeneration != generation) {
        m_isExtracting = false;
        co_return;
    }
    const std::optional<JSONValue> object = replyObject(*reply);
    if (!object) {
        logError(QStringLiteral(
            "Bellek çıkarımı ayrıştırılabilir JSON döndürmedi; tampon korunuyor, sonra tekrar denenecek."));
        m_isExtracting = false;
        co_return;
    }
    const QStringList add = jsonStringList(*object, "add");
    const QStringList remove = jsonStringList(*object, "remove");
    m_store.consumePendingTurns(sent);
    if (applyExtraction(add, remove) == 0) {
        m_isExtracting = false;
        co_return;
    }
    logInfo(QStringLiteral("Sohbetten bellek çıkarıldı: +%1 / -%2").arg(add.size()).arg(remove.size()));
    m_itemsSinceConsolidation += add.size();
    if (m_itemsSinceConsolidation > 14) {
        co_await consolidate(token);
        if (!self)
            co_return;
    }
    m_isExtracting = false;
}

int MemoryCenter::applyExtraction(const QStringList& add, const QStringList& remove)
{
    int changes = 0;
    for (const QString& text : add)
        if (m_store.add(text, MemorySource::assistant))
            ++changes;
    for (const QString& text : remove) {
        const std::optional<MemoryItem> found = m_store.find(text, true);
        if (!found || found->source != MemorySource::assistant)
            continue;
        m_store.remove(found->id);
        ++changes;
        logInfo(QStringLiteral("Bellekten silindi (çıkarım): \"") + logExcerpt(found->text, 100)
            + QLatin1Char('"'));
    }
    return changes;
}

void MemoryCenter::handleDeleteAll()
{
    m_extraction.cancel();
    m_extraction = Job();
    m_waitTimer.reset();
    ++m_wipeGeneration;
}

QString MemoryCenter::promptSection(bool forgetToolAvailable) const
{
    if (!memoryEnabled())
        return QString();
    QString section = QStringLiteral("\n\n") + MemoryTexts::sectionHeading() + QLatin1Char('\n')
        + MemoryTexts::sectionIntro();
    if (forgetToolAvailable)
        section += QStringLiteral("\n\n") + MemoryTexts::forgetParagraph();
    const std::vector<MemoryItem> ranked = m_store.itemsByScore();
    if (ranked.empty())
        return forgetToolAvailable ? section : QString();
    const QDateTime now = Clock::sharedNow();
    qsizetype budget = sectionBudget;
    QStringList lines;
    for (const MemoryItem& item : ranked) {
        QString line = QStringLiteral("- ") + item.text;
        if (item.source == MemorySource::assistant && item.updatedAt.msecsTo(now) > kStaleAfterMs)
            line += MemoryTexts::staleMarker();
        // A long entry that does not fit leaves the budget to shorter ones further down.
        const qsizetype length = Graphemes::count(line);
        if (budget - length >= 1) {
            lines.append(line);
            budget -= length;
        }
    }
    section += QStringLiteral("\n\n") + MemoryTexts::factsHeading() + QLatin1Char('\n')
        + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + MemoryTexts::closing();
    if (forgetToolAvailable)
        section += MemoryTexts::closingForget();
    return section + QLatin1Char('.');
}

QString MemoryCenter::forget(const QString& text)
{
    if (!memoryEnabled())
        return MemoryTexts::forgetMemoryOff();
    const std::optional<MemoryItem> found = m_store.find(text, false);
    if (!found)
        return MemoryTexts::forgetNoMatch();
    m_store.remove(found->id);
    logInfo(QStringLiteral("Bellekten silindi: \"") + logExcerpt(found->text, 120) + QLatin1Char('"'));
    return MemoryTexts::forgetDeleted(found->text);
}

} // namespace vorlex
