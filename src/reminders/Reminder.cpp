/*
 * Makes reminders from drafts, converts them to and from JSON, and parses date text from the
 * language model. Reading sends each field through a small helper that returns a checked value or
 * throws through fail() with the key's name, so a caller gets a whole reminder or an exception.
 * Writing and reading must agree on key names and text forms, so a change to one needs the same
 * change to the other. parseReminderDate() stands apart: it tries several forms and reports
 * failure by returning none.
 */
#include "reminders/Reminder.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/StoredDate.h"
#include "foundation/UuidSource.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace vorlex {
namespace {

// Shared by write() and wallClockTime(), so the anchor time reads back as it was written.
const QString kAnchorTimeFormat = QStringLiteral("HH:mm:ss");

// Never returns, which lets the helpers below use a value right after their check without an else
// branch.
[[noreturn]] void fail(std::string_view key, const char* problem)
{
    // Both arguments are filled in by one call, so a "%2" inside the key would not be replaced.
    // The key is copied by its length, as a string_view need not end in a zero.
    throw AppError(QStringLiteral("\"%1\" %2").arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                                   QString::fromLatin1(problem)));
}

QString dateText(const QDateTime& date) { return StoredDate::text(date); }

// Text of blanks alone, such as "  ", becomes none, so a stored note or prompt from a draft has
// content.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A JSON null counts as an absent key: an optional field reads as none, a required one fails as
// missing. With required set the result is never null, which is why read() dereferences it at
// once.
const JSONValue* member(const JSONValue::Object& object, std::string_view key, bool required)
{
    const JSONValue* value = object.find(key);
    if (value && value->isNull())
        value = nullptr;
    if (!value && required)
        fail(key, "is missing");
    return value;
}

QString text(const JSONValue& value, std::string_view key)
{
    const std::string* s = value.stringValue();
    if (!s)
        fail(key, "is not a string");
    return QString::fromUtf8(s->data(), qsizetype(s->size()));
}

QDateTime date(const JSONValue& value, std::string_view key)
{
    const QDateTime parsed = StoredDate::parse(text(value, key));
    if (!parsed.isValid())
        fail(key, "is not a date");
    return parsed;
}

QUuid uuid(const JSONValue& value, std::string_view key)
{
    const std::optional<QUuid> id = UuidSource::parse(QStringView(text(value, key)));
    if (!id)
        fail(key, "is not a UUID");
    return *id;
}

// Numbers arrive as doubles, so 3.0 passes and 3.5 fails. The limit is 2 to the power of 53, up to
// which a double holds each whole number exactly; it also keeps infinity away from the cast, while
// NaN fails the comparison with its own truncation.
int64_t integer(const JSONValue& value, std::string_view key)
{
    const std::optional<double> number = value.numberValue();
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0)
        fail(key, "is not an integer");
    return int64_t(*number);
}

QTime wallClockTime(const JSONValue& value, std::string_view key)
{
    const QTime time = QTime::fromString(text(value, key), kAnchorTimeFormat);
    if (!time.isValid())
        fail(key, "is not a time of day");
    return time;
}

// Absence gives none, but a key that is present with a wrong value still throws: being optional
// does not excuse bad content.
template <typename T, typename Read>
std::optional<T> optional(const JSONValue::Object& object, std::string_view key, Read read)
{
    const JSONValue* value = member(object, key, false);
    return value ? std::optional<T>(read(*value, key)) : std::nullopt;
}

} // namespace

Reminder Reminder::fromDraft(const ReminderDraft& draft)
{
    Reminder reminder;
    reminder.id = UuidSource::next();
    reminder.title = draft.title.trimmed();
    reminder.note = trimmedOrNone(draft.note);
    reminder.fireDate = draft.fireDate;
    reminder.repeatRule = draft.repeatRule;
    // The anchor must be the day the user sees. With a zone at +03:00, 22:30 UTC on the 31st is
    // 01:30 on the 1st, so the anchor day is 1.
    const QDateTime local = draft.fireDate.toTimeZone(QTimeZone::systemTimeZone());
    reminder.anchorDay = local.date().day();
    // Rebuilt from whole seconds because the stored form has no fraction; the anchor then equals
    // itself after a write and a read.
    reminder.anchorTime = QTime(local.time().hour(), local.time().minute(), local.time().second());
    reminder.taskPrompt = trimmedOrNone(draft.taskPrompt);
    reminder.createdAt = Clock::sharedNow();
    return reminder;
}

bool Reminder::isOverdue(const QDateTime& now) const
{
    // A fire date equal to now counts as overdue. Snoozing plays no part here, since only fireDate
    // is compared.
    return !completedAt && repeatRule.rawValue() == QStringLiteral("none") && fireDate <= now;
}

void Reminder::write(JSONWriter& writer) const
{
    writer.beginObject();
    writer.key("id").value(UuidSource::text(id));
    writer.key("title").value(title);
    if (note)
        writer.key("note").value(*note);
    writer.key("fireDate").value(dateText(fireDate));
    writer.key("repeatRule").value(repeatRule.rawValue());
    if (anchorDay)
        writer.key("anchorDay").value(*anchorDay);
    if (anchorTime)
        writer.key("anchorTime").value(anchorTime->toString(kAnchorTimeFormat));
    if (taskPrompt)
        writer.key("taskPrompt").value(*taskPrompt);
    writer.key("createdAt").value(dateText(createdAt));
    // The table points at the members to avoid copying them, so below one star reaches the
    // optional and the second its date.
    const std::pair<const char*, const std::optional<QDateTime>*> dates[] = {
        {"firedAt", &firedAt}, {"snoozedUntil", &snoozedUntil}, {"completedAt", &completedAt}};
    for (const auto& [key, value] : dates)
        if (*value)
            writer.key(key).value(dateText(**value));
    if (preparedTaskID)
        writer.key("preparedTaskID").value(UuidSource::text(*preparedTaskID));
    if (preparedFor)
        writer.key("preparedFor").value(dateText(*preparedFor));
    if (resultAnnouncedAt)
        writer.key("resultAnnouncedAt").value(dateText(*resultAnnouncedAt));
    writer.endObject();
}

Reminder Reminder::read(const JSONValue& value)
{
    const JSONValue::Object* object = value.objectValue();
    if (!object)
        fail("reminder", "is not an object");
    Reminder r;
    // member() throws before the star is applied if the key is absent, here and for the other
    // required fields.
    r.id = uuid(*member(*object, "id", true), "id");
    r.title = text(*member(*object, "title", true), "title");
    r.note = optional<QString>(*object, "note", text);
    r.fireDate = date(*member(*object, "fireDate", true), "fireDate");
    // A rule this version does not know rings once rather than losing the reminder.
    r.repeatRule = ReminderRepeat::validated(text(*member(*object, "repeatRule", true), "repeatRule"))
                       .value_or(ReminderRepeat());
    // Any whole number is accepted at this point; nextFireDate() clamps it to 1 to 31, so 40 acts
    // as 31.
    r.anchorDay = optional<int64_t>(*object, "anchorDay", integer);
    r.anchorTime = optional<QTime>(*object, "anchorTime", wallClockTime);
    r.taskPrompt = optional<QString>(*object, "taskPrompt", text);
    r.createdAt = date(*member(*object, "createdAt", true), "createdAt");
    r.firedAt = optional<QDateTime>(*object, "firedAt", date);
    r.snoozedUntil = optional<QDateTime>(*object, "snoozedUntil", date);
    r.completedAt = optional<QDateTime>(*object, "completedAt", date);
    r.preparedTaskID = optional<QUuid>(*object, "preparedTaskID", uuid);
    r.preparedFor = optional<QDateTime>(*object, "preparedFor", date);
    r.resultAnnouncedAt = optional<QDateTime>(*object, "resultAnnouncedAt", date);
    return r;
}

std::optional<QDateTime> parseReminderDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The internet form carries its offset ("Z" or "+03:00"); Qt reads both, fraction or not.
    static const QRegularExpression internet(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The pattern insists on an offset, because Qt alone would also take ISO text without one and
    // read it as local time.
    if (internet.match(trimmed).hasMatch()) {
        // The pattern checks digits, not ranges, so month 13 gets this far and is refused by Qt.
        const QDateTime date = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    // The C locale keeps the parsing independent of the user's regional settings.
    const QLocale posix = QLocale::c();
    for (const QString& format : {QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), QStringLiteral("yyyy-MM-dd'T'HH:mm"),
                                  QStringLiteral("yyyy-MM-dd HH:mm")}) {
        QDateTime date = posix.toDateTime(trimmed, format);
        if (date.isValid()) {
            // Keeps the date and time as written and only changes the zone they are read in:
            // "2026-08-05 09:00" means nine o'clock on the system's clock. Converting with
            // toTimeZone() would keep the moment instead and could shift the hour.
            date.setTimeZone(QTimeZone::systemTimeZone());
            return date;
        }
    }
    return std::nullopt;
}

} // namespace vorlex
