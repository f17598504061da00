#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "recall/memory/MemoryCenter.h"
#include "recall/memory/MemoryReply.h"
#include "recall/memory/MemoryTexts.h"
#include "state/chats/ChatStore.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <unicode/smpdtfmt.h>

namespace vorlex {

QString MemoryCenter::entryList() const
{
    std::vector<MemoryItem> items = m_store.items();
    memoryItemsSortInPlace(items);
    QStringList lines;
    lines.reserve(qsizetype(items.size()));
    for (const MemoryItem& item : items)
        lines.append(QStringLiteral("- ") + item.text);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<void> MemoryCenter::consolidate(CancelToken token)
{
    if (!memoryEnabled() || m_store.items().size() < 3 || m_isWorking)
        co_return;
    setWorking(true);
    m_itemsSinceConsolidation = 0;
    const QString user = QStringLiteral("Entries (newest first):\n") + entryList();

    const QPointer<MemoryCenter> self(this);
    const std::optional<QString> reply = co_await request(
        MemoryTexts::consolidationPrompt(), user, true, QStringLiteral("Bellek derlenemedi: "), true, token);
    if (!self)
        co_return;
    if (!reply) {
        setWorking(false);
        co_return;
    }
    const ConsolidationReply parsed = parseConsolidationReply(*reply);
    int merges = 0;
    int drops = 0;
    for (const MergeGroup& group : parsed.merges) {
        std::vector<MemoryItem> collected;
        QSet<QUuid> seen;
        for (const QString& text : group.replaces) {
            const std::optional<MemoryItem> found = m_store.find(text, true);
            if (found && !seen.contains(found->id)) {
                seen.insert(found->id);
                collected.push_back(*found);
            }
        }
        if (collected.size() < 2)
            continue;
        m_store.merge(collected, group.text);
        ++merges;
        logInfo(QStringLiteral("Bellek birleştirildi (%1 → 1): \"").arg(collected.size())
            + logExcerpt(group.text, 100) + QLatin1Char('"'));
    }
    for (const QString& text : parsed.drops) {
        const std::optional<MemoryItem> found = m_store.find(text, true);
        if (!found || found->source != MemorySource::assistant)
            continue;
        m_store.remove(found->id);
        ++drops;
        logInfo(QStringLiteral("Bellekten düştü (geçersiz): \"") + logExcerpt(found->text, 100)
            + QLatin1Char('"'));
    }
    if (merges + drops > 0)
        logInfo(QStringLiteral("Bellek derlendi: %1 birleştirme, %2 silme.").arg(merges).arg(drops));
    setWorking(false);
}

QCoro::Task<void> MemoryCenter::regenerateSummary(CancelToken token)
{
    if (m_store.items().empty()) {
        m_store.setSummary(std::nullopt);
        m_store.save();
        co_return;
    }
    if (m_isWorking)
        co_return;
    setWorking(true);
    setLastError(std::nullopt);
    const QString titles = recentConversationTitles();
    QString user = QStringLiteral("Saved entries:\n") + entryList() + QStringLiteral("\n\n");
    if (!titles.isEmpty())
        user += QStringLiteral("Titles of recent conversations (only to show which subjects came up):\n")
            + titles;

    const QPointer<MemoryCenter> self(this);
    const std::optional<QString> reply = co_await request(
        MemoryTexts::overviewPrompt(), user, false, QStringLiteral("Bellek özeti üretilemedi: "), true, token);
    if (!self)
        co_return;
    if (!reply) {
        setWorking(false);
        co_return;
    }
    const QString overview = reply->trimmed();
    if (overview.isEmpty()) {
        setLastError(Localization::shared().string(QStringLiteral("error.memory.summaryEmpty")));
        setWorking(false);
        co_return;
    }
    const int64_t count = int64_t(m_store.items().size());
    m_store.setSummary(MemorySummary { overview, Clock::sharedNow(), count, m_store.latestItemChange() });
    m_store.save();
    logInfo(QStringLiteral("Bellek özeti güncellendi (%1 kayıt).").arg(count));
    setWorking(false);
}

QCoro::Task<void> MemoryCenter::refresh(CancelToken token)
{
    if (!memoryEnabled() || !m_store.isSummaryStale() || m_store.items().empty() || m_isWorking)
        co_return;
    co_await regenerateSummary(token);
}

QCoro::Task<void> MemoryCenter::ask(QString message)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty() || m_isWorking)
        co_return;
    setWorking(true);
    setLastError(std::nullopt);
    const QString user = QStringLiteral("Saved entries:\n")
        + (m_store.items().empty() ? QStringLiteral("(no entries yet)") : entryList())
        + QStringLiteral("\n\nThe user's message:\n") + trimmed;

    const QPointer<MemoryCenter> self(this);
    const std::optional<QString> reply = co_await request(
        MemoryTexts::questionPrompt(), user, false, QStringLiteral("Bellek sorusu yanıtlanamadı: "), true);
    if (!self)
        co_return;
    if (!reply) {
        setWorking(false);
        co_return;
    }
    const AskReply parsed = parseAskReply(*reply);
    for (const QString& text : parsed.add)
        m_store.add(text, MemorySource::user);
    for (const QString& text : parsed.remove)
        if (const std::optional<MemoryItem> found = m_store.find(text, false))
            m_store.remove(found->id);
    setLastReply(parsed.reply.isEmpty() ? Localization::shared().string(QStringLiteral("memory.reply.ok"))
                                        : parsed.reply);
    if (!parsed.add.isEmpty() || !parsed.remove.isEmpty())
        logInfo(QStringLiteral("Bellek panelden güncellendi: +%1 / -%2")
                    .arg(parsed.add.size())
                    .arg(parsed.remove.size()));
    setWorking(false);
}

QString MemoryCenter::recentConversationTitles()
{
    const icu::Locale locale(Localization::shared()
                                 .languageCode()
                                 .replace(QLatin1Char('-'), QLatin1Char('_'))
                                 .toUtf8()
                                 .constData());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"d MMM"), locale, status);
    QStringList lines;
    for (const ChatSessionSummary& chat : ChatStore::recentSummaries(25)) {
        if (chat.messageCount <= 1)
            continue;
        QString date;
        if (U_SUCCESS(status)) {
            icu::UnicodeString text;
            format.format(UDate(chat.updatedAt.toMSecsSinceEpoch()), text);
            date = QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
        } else {
            date = chat.updatedAt.toLocalTime().toString(QStringLiteral("d MMM"));
        }
        lines.append(QStringLiteral("- ") + date + QStringLiteral(": ") + chat.title);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vorlex
