/*
 * Sends a reminder's title to a small language model and reduces the answer to an optional
 * instruction. detect() filters the title, waits for ask() and then checks the reply against the
 * format that prompt() demands. A short title, a failed request and an unusable reply all end in
 * the same empty result, so a caller has one case to handle.
 */
#include "reminders/center/ReminderTaskDetector.h"

#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/CancelToken.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"

#include <QtCore/QStringList>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

// The set by value: copies share its clients, and the coroutine may outlive the caller's frame.
QCoro::Task<QString> ask(LLMClientSet clients, QString title)
{
    // Read at each call, so a changed provider or effort applies from the next title on. The
    // shared_ptr below keeps the client alive while the request is awaited.
    const AppSettings& settings = AppSettings::shared();
    const AIProvider provider = settings.provider();
    const std::shared_ptr<LLMClient> client = clients.client(provider);
    const QString effort = settings.defaults().string(QStringLiteral("effort")).value_or(QStringLiteral("medium"));
    JSONValue::Array messages { JSONValue::object({ { "role", JSONValue("user") },
        { "content",
            JSONValue::array(
                { JSONValue::object({ { "type", JSONValue("text") }, { "text", JSONValue(title) } }) }) } }) };
    // Named, not braced: GCC takes no braced list inside a co_await.
    std::vector<ToolDefinition> noTools;
    LLMClient::TextCallback noStreaming;
    // The token is made on the spot and nothing else holds it, so this request cannot be cancelled
    // from outside. It ends with a reply, an error or the clients' time limits.
    const AssistantTurn turn = co_await client->send(LLMClientSet::smallModel(provider), effort, ReminderTaskDetector::prompt(),
        std::move(messages), std::move(noTools), false, std::move(noStreaming), CancelToken());
    co_return turn.text;
}

} // namespace

// Three minutes without data or fifteen minutes in total end a request.
ReminderTaskDetector::ReminderTaskDetector()
    : m_clients(180s, 900s)
{
}

ReminderTaskDetector& ReminderTaskDetector::shared()
{
    // Created on first use and never deleted, so requests still running at exit do not meet a
    // destroyed static object.
    static ReminderTaskDetector* detector = new ReminderTaskDetector;
    return *detector;
}

// The answer format is bound to the checks in detect(): the word NONE and the single line must be
// changed in both places together.
QString ReminderTaskDetector::prompt()
{
    return QStringList {
        QStringLiteral(
            "A user typed the title of a reminder into a reminder app. Decide whether that title is an INSTRUCTION "
            "for an AI assistant to prepare or produce something when the reminder fires (a summary, a briefing, "
            "research, a compiled report), or just a plain personal reminder."),
        QString(),
        QStringLiteral("Reply with EXACTLY one line and nothing else:"),
        QStringLiteral("- If it is an instruction for the assistant: the instruction itself, in the title's own "
                       "language, with date/time words removed."),
        QStringLiteral("- Otherwise: NONE"),
        QString(),
        QStringLiteral("The title can be in any language. Actions the USER will do themselves (buy milk, take "
                       "medicine, call mom, gym, \"meeting with Vel\") are NONE. Only work the assistant can do on "
                       "its own (summarize, research, draft, compile, check something and report) counts. When "
                       "unsure, answer NONE."),
        QString(),
        QStringLiteral("Examples:"),
        QStringLiteral("\"süt al\" -> NONE"),
        QStringLiteral("\"toplantı\" -> NONE"),
        QStringLiteral("\"annemi ara\" -> NONE"),
        QStringLiteral("\"teknoloji haberlerini özetle\" -> teknoloji haberlerini özetle"),
        QStringLiteral("\"her sabah dolar kurunu kontrol et ve özet çıkar\" -> dolar kurunu kontrol et ve özet çıkar"),
        QStringLiteral("\"summarize my unread AI newsletters\" -> summarize my unread AI newsletters"),
        QStringLiteral("\"gym at 7\" -> NONE"),
    }
        .join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<QString>> ReminderTaskDetector::detect(QString title) const
{
    const QString trimmed = title.trimmed();
    // Counts what a reader sees as characters, after trimming: " al " has two and ends here, while
    // three emoji pass even though they take more code units.
    if (Graphemes::count(trimmed) < 3)
        co_return std::nullopt;
    QString reply;
    try {
        reply = co_await ask(m_clients, trimmed);
    } catch (...) {
        logInfo(QStringLiteral("Hatırlatıcı görev algılama atlandı: ") + errorDescription(std::current_exception()));
        co_return std::nullopt;
    }
    // Trimmed before the checks, so a line break at the end does not make the reply count as
    // several lines.
    reply = reply.trimmed();
    // "None" with a trailing line break is trimmed, matches in upper case and gives nothing. A
    // reply of exactly 300 characters is still accepted, one of 301 is not.
    if (reply.isEmpty() || reply.toUpper() == QLatin1String("NONE") || Graphemes::count(reply) > replyLimit
        || reply.contains(QLatin1Char('\n')))
        co_return std::nullopt;
    co_return reply;
}

} // namespace vorlex
