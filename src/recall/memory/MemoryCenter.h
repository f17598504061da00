#pragma once

#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "foundation/OneShot.h"
#include "llm/LLMClientSet.h"
#include "recall/memory/MemoryStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vorlex {

// The logic of the long-term memory: it collects finished turns and, 20 seconds after the last
// one, asks a small model which lasting facts they revealed; it tidies the list, writes the
// overview, answers the memory panel's messages, builds the system prompt's memory section and
// answers the forget tool. Main thread only; one model request at a time per job.
class MemoryCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastReply READ lastReplyText NOTIFY lastReplyChanged)

public:
    static constexpr std::chrono::seconds extractionDelay { 20 };
    static constexpr qsizetype turnTextLimit = 4000;
    static constexpr qsizetype sectionBudget = 3000;

    // Over store, with clients of its own (180 s, 900 s); picks up turns left from an earlier run.
    explicit MemoryCenter(MemoryStore& store, QObject* parent = nullptr);
    ~MemoryCenter() override;

    // The program's center over MemoryStore::shared(), made on first use.
    static MemoryCenter& shared();

    MemoryStore& store() const { return m_store; }
    const LLMClientSet& clients() const { return m_clients; }

    // True while a consolidation, an overview or a panel question runs.
    bool isWorking() const { return m_isWorking; }
    // The message of the last failed panel job.
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QString>& lastReply() const { return m_lastReply; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    QString lastReplyText() const { return m_lastReply.value_or(QString()); }
    void setLastReply(std::optional<QString> reply);
    bool isExtracting() const { return m_isExtracting; }
    int64_t itemsSinceConsolidation() const { return m_itemsSinceConsolidation; }
    void setItemsSinceConsolidation(int64_t count) { m_itemsSinceConsolidation = count; }

    // Keeps one finished exchange for extraction and pushes the extraction 20 s further out.
    void recordTurn(const QString& userText, const QString& assistantText);
    // The one model request of every memory job: the provider's small model when asked for
    // (and not local), else the model chosen for text; no tools. Throws what the client throws.
    QCoro::Task<QString> complete(
        QString system, QString user, bool preferSmallModel, CancelToken token = {});
    // (Re)starts the 20 s wait before an extraction; a wait or extraction under way ends.
    void scheduleExtraction();
    // One extraction of the waiting turns.
    QCoro::Task<void> extractPendingTurns(CancelToken token = {});
    // The store's onDeleteAll: ends the wait and any extraction, and drops a reply still coming.
    void handleDeleteAll();
    // An extraction's lists applied to the store: the facts added as the assistant's, the
    // assistant's own entries named in remove deleted. The number of changes made.
    int applyExtraction(const QStringList& add, const QStringList& remove);

    // The system prompt's memory section: empty when memory is off, and also without entries
    // unless the forget tool is offered.
    QString promptSection(bool forgetToolAvailable) const;
    // Deletes the entry that best matches text; the tool's answer for the model.
    QString forget(const QString& text);

    // Merges repeated entries and drops meaningless ones, as the model proposes.
    QCoro::Task<void> consolidate(CancelToken token = {});
    // Writes the overview (clears it without entries); a cancelled token ends its request.
    QCoro::Task<void> regenerateSummary(CancelToken token = {});
    // Writes the overview only when it is out of date.
    QCoro::Task<void> refresh(CancelToken token = {});
    // Answers a message typed into the memory panel and makes the changes it asks for.
    QCoro::Task<void> ask(QString message);

    // One line per recent conversation with more than one message: "- ", the date ("d MMM" in
    // the interface language), ": " and the title.
    static QString recentConversationTitles();

Q_SIGNALS:
    void isWorkingChanged();
    void lastErrorChanged();
    void lastReplyChanged();

private:
    void setWorking(bool working);
    void setLastError(std::optional<QString> error);
    // complete's reply, or nothing after a failure, which is logged after failureLine (and for
    // a panel job shown through lastError); a cancellation is neither.
    QCoro::Task<std::optional<QString>> request(QString system, QString user, bool preferSmallModel,
        QString failureLine, bool panelJob, CancelToken token = {});
    // Sleeps out the extraction delay on the shared clock; throws CancelledError.
    QCoro::Task<void> waitBeforeExtraction(CancelToken token);
    static bool memoryEnabled();
    // The entries newest first, one "- " line each.
    QString entryList() const;

    MemoryStore& m_store;
    LLMClientSet m_clients;
    bool m_isWorking = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastReply;
    Job m_extraction;
    // The wait's timer, armed again on a clock that replaces the shared one.
    std::unique_ptr<ClockTimer> m_waitTimer;
    OneShot<> m_waitDone;
    std::shared_ptr<void> m_clockHook;
    bool m_isExtracting = false;
    int64_t m_wipeGeneration = 0;
    int64_t m_itemsSinceConsolidation = 0;
};

} // namespace vorlex
