#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>
#include <vector>

namespace vorlex {

struct ApprovalRequest;
struct ChatAttachment;
struct ChatMessage;
struct ChatSessionSummary;
struct HeldModifiers;
struct MCPConnectionPrompt;
struct PermissionStatus;
struct Reminder;
namespace MeetingDetector {
struct Detection;
}

// The records of the central state as QML sees them: plain maps with the records' field names,
// lists of such maps, ids as upper-case texts ("" for none) and absent values as undefined.
namespace QmlValues {

QVariantMap of(const MeetingDetector::Detection& detection);
QVariantMap of(const MCPConnectionPrompt& prompt);
QVariantMap of(const Reminder& reminder);
QVariantMap of(const ApprovalRequest& request);
QVariantMap of(const HeldModifiers& held);
QVariantMap of(const PermissionStatus& permissions);
QVariantMap of(const QMap<QString, QString>& texts);
QVariantList of(const std::vector<ChatMessage>& messages);
QVariantList of(const std::vector<ChatAttachment>& attachments);
QVariantList of(const std::vector<ChatSessionSummary>& sessions);

// Undefined for none.
template <typename T>
QVariant optional(const std::optional<T>& value)
{
    return value ? QVariant(of(*value)) : QVariant();
}

} // namespace QmlValues
} // namespace vorlex
