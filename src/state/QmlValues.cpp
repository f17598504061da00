/*
 * Converts records into QVariantMap and QVariantList values whose fields are looked up by string
 * key. Each record type has its own of() overload; the vector overloads share listOf(), and a chat
 * message nests its attachments through the attachment overload. A null id becomes an empty
 * string, while an absent optional becomes an invalid QVariant. The results are snapshots, so a
 * record that changes must be converted again.
 */
#include "state/QmlValues.h"

#include "foundation/PermissionStatus.h"
#include "foundation/UuidSource.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "state/chats/ChatSessionSummary.h"
#include "records/ApprovalRequest.h"
#include "records/ChatAttachment.h"
#include "records/ChatMessage.h"
#include "records/HeldModifiers.h"

namespace vorlex::QmlValues {
namespace {

// Callers can test for a missing id by checking for empty text instead of comparing with an
// all-zero UUID string.
QString uuidText(const QUuid& id) { return id.isNull() ? QString() : UuidSource::text(id); }

// The length is passed explicitly because a string_view need not end in a null character. Each
// byte becomes one character, so this suits ASCII names but would garble multi-byte UTF-8.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// An invalid QVariant reaches QML as undefined, which keeps an absent text distinct from one that
// is present but empty.
QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// The kind named other leaves the switch and shares the final return, which also covers a value
// outside the enumerators.
QString kindText(ChatAttachment::Kind kind)
{
    switch (kind) {
    case ChatAttachment::Kind::image: return QStringLiteral("image");
    case ChatAttachment::Kind::pdf: return QStringLiteral("pdf");
    case ChatAttachment::Kind::text: return QStringLiteral("text");
    case ChatAttachment::Kind::other: break;
    }
    return QStringLiteral("other");
}

// Keeps the order of the input and returns an empty list for an empty vector. The map callable
// builds one element per item and is used only during the call.
template <typename T, typename Map>
QVariantList listOf(const std::vector<T>& items, Map map)
{
    QVariantList list;
    list.reserve(qsizetype(items.size()));
    for (const T& item : items)
        list.append(map(item));
    return list;
}

} // namespace

// The keys here and in the overloads below are a contract with the QML side: a renamed key raises
// no compile error, and the property just reads as undefined there.
QVariantMap of(const MeetingDetector::Detection& detection)
{
    return {{QStringLiteral("source"), latin1(meetingSourceText(detection.source))},
            {QStringLiteral("bundleID"), detection.bundleID},
            {QStringLiteral("title"), detection.title},
            {QStringLiteral("identity"), detection.identity}};
}

QVariantMap of(const MCPConnectionPrompt& prompt)
{
    // Counts are cast to qint64 so the variant holds one fixed integer type, whatever type the
    // record uses.
    return {{QStringLiteral("server"), prompt.server},
            {QStringLiteral("displayName"), prompt.displayName},
            {QStringLiteral("toolCount"), qint64(prompt.toolCount)},
            {QStringLiteral("openCount"), qint64(prompt.openCount)},
            {QStringLiteral("closedTools"), prompt.closedTools}};
}

QVariantMap of(const Reminder& reminder)
{
    return {{QStringLiteral("id"), uuidText(reminder.id)},
            {QStringLiteral("title"), reminder.title},
            {QStringLiteral("note"), optionalText(reminder.note)},
            {QStringLiteral("fireDate"), reminder.fireDate},
            {QStringLiteral("repeatRule"), reminder.repeatRule.rawValue()},
            {QStringLiteral("taskPrompt"), optionalText(reminder.taskPrompt)}};
}

QVariantMap of(const ApprovalRequest& request)
{
    return {{QStringLiteral("taskID"), uuidText(request.taskID)},
            {QStringLiteral("taskTitle"), request.taskTitle},
            {QStringLiteral("command"), request.command}};
}

QVariantMap of(const HeldModifiers& held)
{
    return {{QStringLiteral("control"), held.control},
            {QStringLiteral("option"), held.option},
            {QStringLiteral("fn"), held.fn}};
}

QVariantMap of(const PermissionStatus& permissions)
{
    return {{QStringLiteral("accessibility"), permissions.accessibility},
            {QStringLiteral("microphone"), permissions.microphone},
            {QStringLiteral("speech"), permissions.speech},
            {QStringLiteral("screenRecording"), permissions.screenRecording}};
}

// QMap<QString, QString> is a different type from QVariantMap, so each value has to be wrapped one
// by one; the keys carry over unchanged.
QVariantMap of(const QMap<QString, QString>& texts)
{
    QVariantMap map;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantList of(const std::vector<ChatAttachment>& attachments)
{
    return listOf(attachments, [](const ChatAttachment& attachment) {
        // The extracted text itself is not passed on, only whether it exists. An extraction that
        // produced an empty string still gives true, because has_value() looks at presence and not
        // at length.
        return QVariantMap{{QStringLiteral("id"), uuidText(attachment.id)},
                           {QStringLiteral("fileName"), attachment.fileName},
                           {QStringLiteral("path"), attachment.path},
                           {QStringLiteral("kind"), kindText(attachment.kind())},
                           {QStringLiteral("hasText"), attachment.extractedText.has_value()}};
    });
}

QVariantList of(const std::vector<ChatMessage>& messages)
{
    return listOf(messages, [](const ChatMessage& message) {
        // A message without attachments carries an empty list, so a reader can loop over it
        // without a check. A token total of 0 stays a real 0, and only a missing total becomes an
        // invalid variant.
        return QVariantMap{
            {QStringLiteral("id"), uuidText(message.id)},
            {QStringLiteral("role"), latin1(ChatMessage::roleText(message.role))},
            {QStringLiteral("text"), message.text},
            {QStringLiteral("isError"), message.isError},
            {QStringLiteral("attachments"), of(message.attachments)},
            {QStringLiteral("tokenTotal"), message.tokenTotal ? QVariant(qint64(*message.tokenTotal)) : QVariant()}};
    });
}

QVariantList of(const std::vector<ChatSessionSummary>& sessions)
{
    // Each row carries summary fields and a message count, not the messages, which have their own
    // overload above.
    return listOf(sessions, [](const ChatSessionSummary& row) {
        return QVariantMap{{QStringLiteral("id"), uuidText(row.id)},
                           {QStringLiteral("title"), row.title},
                           {QStringLiteral("updatedAt"), row.updatedAt},
                           {QStringLiteral("messageCount"), qint64(row.messageCount)}};
    });
}

} // namespace vorlex::QmlValues
