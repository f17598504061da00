/*
 * Converts a conversation to and from JSON bytes, with one strict date form for both directions.
 * encode passes both dates through parseDate before it writes anything, so its output meets the
 * date check of decodeInto. decode and summarize share decodeInto, which throws on a missing or
 * wrong field; for summarize it only checks and counts the messages.
 */
#include "state/chats/ChatSession.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONWriter.h"
#include "foundation/UuidSource.h"
#include "records/RecordFields.h"

#include <QtCore/QTimeZone>

namespace vorlex {
namespace {

constexpr qsizetype kTitleLength = 48;

// Reads count characters as a decimal number and gives -1 at the first that is no digit: "09"
// gives 9, "+9" gives -1. The caller makes sure that from + count stays within text.
int digits(std::string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

ChatSession ChatSession::fresh()
{
    const QDateTime now = Clock::sharedNow();
    return ChatSession{UuidSource::next(), QString(), now, now, {}};
}

void ChatSession::deriveTitle()
{
    if (!title.isEmpty())
        return;
    // Only the first user message is looked at: when it has neither text nor attachments, the
    // title stays empty even if later messages have text.
    const auto first = std::find_if(messages.begin(), messages.end(),
                                    [](const ChatMessage& m) { return m.role == ChatMessage::Role::user; });
    if (first == messages.end())
        return;
    const QString trimmed = first->text.trimmed();
    if (!trimmed.isEmpty())
        title = Graphemes::prefix(trimmed, kTitleLength);
    else if (!first->attachments.empty())
        title = first->attachments.front().fileName;
}

QString ChatSession::dateText(const QDateTime& date)
{
    // The time is moved to UTC first and fractions are cut off, not rounded: 12:15:00.900 at UTC+3
    // becomes 09:15:00Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime ChatSession::parseDate(std::string_view text)
{
    // Exactly yyyy-MM-ddTHH:mm:ssZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return {};
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // A -1 among these needs no check of its own, since QTime::isValid refuses negative parts, as
    // it does hour 24 and second 60.
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // digits() gives -1 for anything but digits, which QDate would take for a year before 1.
    if (year < 0 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return {};
    const QDate date(year, month, day);
    return QDateTime(date, QTime(hour, minute, second), QTimeZone::utc());
}

QByteArray ChatSession::encode() const
{
    // A date that would not read back (invalid, or a year outside 1 to 9999) would make the
    // whole file unreadable.
    const auto storedDate = [](const QDateTime& date, const char* key) {
        const QString text = dateText(date);
        if (!parseDate(text.toStdString()).isValid())
            throw AppError(QStringLiteral("%1 is not a date that can be stored").arg(QLatin1String(key)));
        return text;
    };
    const QString created = storedDate(createdAt, "createdAt");
    const QString updated = storedDate(updatedAt, "updatedAt");
    JSONWriter writer;
    writer.beginObject();
    writer.key("id").value(UuidSource::text(id));
    writer.key("title").value(title);
    writer.key("createdAt").value(created);
    writer.key("updatedAt").value(updated);
    writer.key("messages").beginArray();
    for (const ChatMessage& message : messages)
        message.write(writer);
    writer.endArray();
    writer.endObject();
    return writer.takeBytes();
}

ChatSession ChatSession::decode(const QByteArray& bytes)
{
    ChatSession session;
    decodeInto(bytes, &session, nullptr);
    return session;
}

ChatSessionSummary ChatSession::summarize(const QByteArray& bytes)
{
    ChatSession session;
    ChatSessionSummary summary;
    decodeInto(bytes, &session, &summary.messageCount);
    summary.id = session.id;
    summary.title = std::move(session.title);
    summary.updatedAt = session.updatedAt;
    return summary;
}

// The fields are filled one after the other, so an exception leaves into half filled. Both callers
// pass a local session, which the exception discards.
void ChatSession::decodeInto(const QByteArray& bytes, ChatSession* into, int64_t* countOnly)
{
    namespace f = recordfields;
    const JSONValue root = JSONValue::parse(bytes);
    const JSONValue::Object& object = f::object(root, "session");
    const auto date = [&](std::string_view key) {
        const QDateTime parsed = parseDate(f::string(f::required(object, key), key));
        if (!parsed.isValid())
            f::fail(key, "is not a date of the form 2026-01-31T09:15:00Z");
        return parsed;
    };
    into->id = f::uuid(f::required(object, "id"), "id");
    into->title = f::qstring(f::required(object, "title"), "title");
    into->createdAt = date("createdAt");
    into->updatedAt = date("updatedAt");
    const JSONValue::Array& messages = f::array(f::required(object, "messages"), "messages");
    // On this path into->messages stays empty and only the fields above are set, which is all that
    // summarize takes from the session.
    if (countOnly) {
        for (const JSONValue& message : messages)
            ChatMessage::check(message);
        *countOnly = int64_t(messages.size());
        return;
    }
    into->messages.reserve(messages.size());
    for (const JSONValue& message : messages)
        into->messages.push_back(ChatMessage::read(message));
}

} // namespace vorlex
