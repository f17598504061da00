#include "recall/memory/MemoryItem.h"

#include "foundation/AppError.h"
#include "foundation/JSONWriter.h"
#include "foundation/StoredDate.h"
#include "foundation/UuidSource.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

namespace vorlex {
namespace {

[[noreturn]] void fail(std::string_view key, const char* problem)
{
    throw AppError(
        QStringLiteral("\"%1\" %2")
            .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), QString::fromLatin1(problem)));
}

const JSONValue& required(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object.member(key);
    if (!value || value->isNull())
        fail(key, "is missing");
    return *value;
}

QString stringAt(const JSONValue& object, std::string_view key)
{
    const std::string* text = required(object, key).stringValue();
    if (!text)
        fail(key, "is not a string");
    return QString::fromUtf8(text->data(), qsizetype(text->size()));
}

QDateTime dateAt(const JSONValue& object, std::string_view key)
{
    const QDateTime date = StoredDate::parse(stringAt(object, key));
    if (!date.isValid())
        fail(key, "is not a date");
    return date;
}

int64_t integerOf(const JSONValue& value, std::string_view key)
{
    const std::optional<double> number = value.numberValue();
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0)
        fail(key, "is not an integer");
    return int64_t(*number);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Trims white space that does not break lines: spaces, tabs and their Unicode kin.
QString trimBlanks(const QString& line)
{
    const auto blank = [](QChar c) { return c.isSpace() && !isLineBreak(c); };
    qsizetype start = 0, end = line.size();
    while (start < end && blank(line[start]))
        ++start;
    while (end > start && blank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QString memorySourceText(MemorySource source)
{
    return source == MemorySource::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

double MemoryItem::score(const QDateTime& now) const
{
    const double ageDays = double(updatedAt.msecsTo(now)) / 1000.0 / 86400.0;
    const double decay = std::pow(2.0, ageDays / -90.0);
    const double repetition = std::log(double(std::max<int64_t>(reinforcedCount, 1))) + 1.0;
    const double weight = source == MemorySource::user ? 1.6 : 1.0;
    return weight * (decay * repetition);
}

QString MemoryItem::normalizedKey(const QString& text)
{
    icu::UnicodeString lower(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString key;
    bool separated = false;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        const int32_t units = U16_LENGTH(c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            if (separated && !key.isEmpty())
                key.append(UChar(u' '));
            separated = false;
            key.append(lower, i, units);
        } else {
            separated = true;
        }
        i += units;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status) && nfc->spanQuickCheckYes(key, status) < key.length()) {
        icu::UnicodeString composed = nfc->normalize(key, status);
        if (U_SUCCESS(status))
            key = composed;
    }
    return QString(reinterpret_cast<const QChar*>(key.getBuffer()), key.length());
}

void MemoryItem::write(JSONWriter& writer) const
{
    writer.beginObject();
    writer.key("createdAt").value(StoredDate::text(createdAt));
    writer.key("id").value(UuidSource::text(id));
    writer.key("reinforcedCount").value(reinforcedCount);
    writer.key("source").value(memorySourceText(source));
    writer.key("text").value(text);
    writer.key("updatedAt").value(StoredDate::text(updatedAt));
    writer.endObject();
}

MemoryItem MemoryItem::read(const JSONValue& value)
{
    if (!value.isObject())
        throw AppError(QStringLiteral("an entry is not an object"));
    MemoryItem item;
    const std::optional<QUuid> id = UuidSource::parse(QStringView(stringAt(value, "id")));
    if (!id)
        fail("id", "is not a UUID");
    item.id = *id;
    item.text = stringAt(value, "text");
    item.createdAt = dateAt(value, "createdAt");
    item.updatedAt = dateAt(value, "updatedAt");
    const QString source = stringAt(value, "source");
    if (source == QLatin1String("user"))
        item.source = MemorySource::user;
    else if (source == QLatin1String("assistant"))
        item.source = MemorySource::assistant;
    else
        fail("source", "is neither \"assistant\" nor \"user\"");
    const JSONValue* count = value.member("reinforcedCount");
    item.reinforcedCount = count && !count->isNull() ? integerOf(*count, "reinforcedCount") : 1;
    return item;
}

std::vector<MemorySummary::Section> MemorySummary::sections() const
{
    std::vector<Section> result;
    std::optional<QString> title;
    QStringList body;
    const auto close = [&] {
        const QString joined = body.join(QLatin1Char('\n')).trimmed();
        if (title || !joined.isEmpty())
            result.push_back({ int64_t(result.size()), title, joined });
        title.reset();
        body.clear();
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QString line = text.mid(start, i - start);
        start = i + 1;
        const QString trimmed = trimBlanks(line);
        if (trimmed.startsWith(QLatin1Char('#'))) {
            close();
            qsizetype hashes = 0;
            while (hashes < trimmed.size() && trimmed[hashes] == QLatin1Char('#'))
                ++hashes;
            title = trimBlanks(trimmed.mid(hashes));
        } else {
            body.append(line);
        }
    }
    close();
    return result;
}

void MemorySummary::write(JSONWriter& writer) const
{
    writer.beginObject();
    writer.key("itemCount").value(itemCount);
    writer.key("itemsChangedAt").value(StoredDate::text(itemsChangedAt));
    writer.key("text").value(text);
    writer.key("updatedAt").value(StoredDate::text(updatedAt));
    writer.endObject();
}

MemorySummary MemorySummary::read(const JSONValue& value)
{
    if (!value.isObject())
        throw AppError(QStringLiteral("the summary is not an object"));
    MemorySummary summary;
    summary.text = stringAt(value, "text");
    summary.updatedAt = dateAt(value, "updatedAt");
    summary.itemCount = integerOf(required(value, "itemCount"), "itemCount");
    summary.itemsChangedAt = dateAt(value, "itemsChangedAt");
    return summary;
}

} // namespace vorlex
