#pragma once

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/UuidSource.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

// Reading the fields of a stored record: a required key that is missing or of the wrong type
// stops the whole decode with an AppError that names the key; an optional key that is missing
// or null reads as absent.
namespace vorlex::recordfields {

[[noreturn]] inline void fail(std::string_view key, const char* problem)
{
    throw AppError(QStringLiteral("\"%1\" %2").arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                                   QString::fromLatin1(problem)));
}

inline const JSONValue::Object& object(const JSONValue& value, std::string_view what)
{
    const JSONValue::Object* object = value.objectValue();
    if (!object)
        fail(what, "is not an object");
    return *object;
}

inline const JSONValue& required(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* value = object.find(key);
    if (!value)
        fail(key, "is missing");
    return *value;
}

// Absent for a missing key and for null.
inline const JSONValue* optional(const JSONValue::Object& object, std::string_view key)
{
    const JSONValue* value = object.find(key);
    return value && !value->isNull() ? value : nullptr;
}

inline const std::string& string(const JSONValue& value, std::string_view key)
{
    const std::string* text = value.stringValue();
    if (!text)
        fail(key, "is not a string");
    return *text;
}

inline QString qstring(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

inline QString qstring(const JSONValue& value, std::string_view key) { return qstring(string(value, key)); }

inline bool boolean(const JSONValue& value, std::string_view key)
{
    const std::optional<bool> flag = value.boolValue();
    if (!flag)
        fail(key, "is not true or false");
    return *flag;
}

// A whole number in the range a double holds exactly; a fraction is not one.
inline int64_t integer(const JSONValue& value, std::string_view key)
{
    const std::optional<double> number = value.numberValue();
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0)
        fail(key, "is not an integer");
    return int64_t(*number);
}

inline QUuid uuid(const JSONValue& value, std::string_view key)
{
    const std::optional<QUuid> id = UuidSource::parse(std::string_view(string(value, key)));
    if (!id)
        fail(key, "is not a UUID");
    return *id;
}

namespace detail {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back (the civil
// calendar algorithms of H. Hinnant): stores read and write many dates, and Qt's text
// conversions cost more than the rest of a record.
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

constexpr unsigned daysInMonth(int64_t y, unsigned m)
{
    constexpr unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return m == 2 && leap ? 29 : days[m - 1];
}

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate civilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

} // namespace detail

// A stored date: internet date-and-time text in UTC with whole seconds, "2025-03-14T09:26:53Z".
// A fraction of a second or a number is not one.
inline std::optional<QDateTime> dateFromText(std::string_view t)
{
    int fields[6] = {};
    static constexpr struct {
        unsigned at, length;
    } spans[6] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    bool ok = t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':'
        && t[19] == 'Z';
    for (int f = 0; ok && f < 6; ++f)
        for (unsigned i = spans[f].at; ok && i < spans[f].at + spans[f].length; ++i) {
            ok = t[i] >= '0' && t[i] <= '9';
            fields[f] = fields[f] * 10 + (t[i] - '0');
        }
    const auto [year, month, day, hour, minute, second] = fields;
    // The calendar has no year 0.
    ok = ok && year >= 1 && month >= 1 && month <= 12 && day >= 1
        && day <= int(detail::daysInMonth(year, unsigned(month))) && hour < 24
        && minute < 60 && second < 60;
    if (!ok)
        return std::nullopt;
    const int64_t days = detail::daysFromCivil(year, unsigned(month), unsigned(day));
    return QDateTime::fromSecsSinceEpoch(days * 86400 + hour * 3600 + minute * 60 + second, Qt::UTC);
}

inline QDateTime date(const JSONValue& value, std::string_view key)
{
    const std::optional<QDateTime> parsed = dateFromText(string(value, key));
    if (!parsed)
        fail(key, "is not a date");
    return *parsed;
}

// The text date() reads, as characters; the fraction of a second is dropped.
inline std::array<char, 20> dateChars(const QDateTime& date)
{
    const int64_t seconds = date.toMSecsSinceEpoch() / 1000 - (date.toMSecsSinceEpoch() % 1000 < 0);
    const int64_t days = seconds / 86400 - (seconds % 86400 < 0);
    const int64_t inDay = seconds - days * 86400;
    const detail::CivilDate civil = detail::civilFromDays(days);
    std::array<char, 20> out{};
    const auto put = [&](std::size_t at, int64_t number, int digits) {
        for (int i = digits - 1; i >= 0; --i, number /= 10)
            out[at + std::size_t(i)] = char('0' + number % 10);
    };
    put(0, civil.year, 4);
    put(5, civil.month, 2);
    put(8, civil.day, 2);
    put(11, inDay / 3600, 2);
    put(14, inDay / 60 % 60, 2);
    put(17, inDay % 60, 2);
    out[4] = out[7] = '-';
    out[10] = 'T';
    out[13] = out[16] = ':';
    out[19] = 'Z';
    return out;
}

// The upper-case hyphenated text of a UUID, as characters.
inline std::array<char, 36> uuidChars(const QUuid& id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::array<char, 36> out{};
    std::size_t at = 0;
    const auto put = [&](uint64_t number, int digits) {
        for (int i = digits - 1; i >= 0; --i, number >>= 4)
            out[at + std::size_t(i)] = hex[number & 0xF];
        at += std::size_t(digits);
    };
    put(id.data1, 8);
    out[at++] = '-';
    put(id.data2, 4);
    out[at++] = '-';
    put(id.data3, 4);
    out[at++] = '-';
    put(uint64_t(id.data4[0]) << 8 | id.data4[1], 4);
    out[at++] = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    return out;
}

inline const JSONValue::Array& array(const JSONValue& value, std::string_view key)
{
    const JSONValue::Array* items = value.arrayValue();
    if (!items)
        fail(key, "is not an array");
    return *items;
}

// Standard Base64 with its padding, nothing else.
inline QByteArray base64(const JSONValue& value, std::string_view key)
{
    const std::string& text = string(value, key);
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        fail(key, "is not Base64");
    return *decoded;
}

} // namespace vorlex::recordfields
