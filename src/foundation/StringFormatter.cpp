/*
 * Expands printf-style formats with variant arguments, writing numbers for an ICU locale.
 * scanFormat() walks the string, has parsePlaceholder() read what follows each percent sign, and
 * hands literal runs and placeholders to two callbacks. format() renders through them while
 * placeholders() only records positions and kinds, so both read a format the same way. A malformed
 * placeholder, or one without an argument, comes out as it was written.
 */
#include "foundation/StringFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/dcfmtsym.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

namespace vorlex {
namespace {

using namespace icu::number;

struct PlaceholderSpec {
    int position = 0; // 0: the next argument in order
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool zeroPad = false;
    bool grouping = false;
    int width = 0;
    // Negative means none was given. Zero is a real precision: "%.0f" writes no decimals.
    int precision = -1;
    QChar conversion;
};

QString fromUnicode(const icu::UnicodeString& text)
{
    // Both types hold UTF-16, so the units are copied as they are. The explicit length matters
    // because the ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::optional<qlonglong> integerArgument(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Floating values are handled apart so that they are cut toward zero, not rounded: 3.9
        // gives 3 and -3.9 gives -3. Infinity and NaN have no integer form and give nothing.
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return qlonglong(std::trunc(number));
    }
    default: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    }
}

std::optional<double> realArgument(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

class Formatter {
public:
    explicit Formatter(const QString& localeCode)
    {
        // ICU calls do nothing when handed a status that already signals failure, so each use
        // starts from a fresh U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        m_locale = icu::Locale::forLanguageTag(localeCode.toStdString(), status);
        if (U_FAILURE(status))
            m_locale = icu::Locale::getRoot();
    }

    QString integer(qlonglong value, const PlaceholderSpec& placeholder) const
    {
        UnlocalizedNumberFormatter base = NumberFormatter::with().grouping(placeholder.grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
        if (placeholder.plus)
            base = base.sign(UNUM_SIGN_ALWAYS);
        // For integers the precision is a minimum count of digits: 7 with precision 3 becomes 007,
        // and longer numbers are not cut.
        if (placeholder.precision >= 0)
            base = base.integerWidth(IntegerWidth::zeroFillTo(placeholder.precision));
        UErrorCode status = U_ZERO_ERROR;
        const auto text = base.locale(m_locale).formatInt(value, status).toString(status);
        return U_SUCCESS(status) ? fromUnicode(text) : QString::number(value);
    }

    QString fixed(double value, const PlaceholderSpec& placeholder) const
    {
        // Six decimals is the printf default, so a plain "%f" turns 2.5 into 2.500000, with the
        // locale's own separator.
        const int digits = placeholder.precision >= 0 ? placeholder.precision : 6;
        UnlocalizedNumberFormatter base = NumberFormatter::with()
                                              .grouping(placeholder.grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                                              .precision(Precision::fixedFraction(digits));
        if (placeholder.plus)
            base = base.sign(UNUM_SIGN_ALWAYS);
        UErrorCode status = U_ZERO_ERROR;
        const auto text = base.locale(m_locale).formatDouble(value, status).toString(status);
        return U_SUCCESS(status) ? fromUnicode(text) : QString::number(value, 'f', digits);
    }

    // The exponent and shortest forms come out as printf writes them in the C locale; only the
    // decimal separator is the locale's.
    QString scientific(double value, const PlaceholderSpec& placeholder) const
    {
        const QChar c = placeholder.conversion.toLower();
        const auto form = c == QLatin1Char('e')   ? std::chars_format::scientific
                          : c == QLatin1Char('a') ? std::chars_format::hex
                                                  : std::chars_format::general;
        char buffer[512];
        // Hex without a precision uses the overload that writes the shortest exact form. The other
        // forms fall back to the printf default of 6.
        const auto result = placeholder.precision >= 0 || c != QLatin1Char('a')
            ? std::to_chars(buffer, buffer + sizeof buffer, value, form, placeholder.precision >= 0 ? placeholder.precision : 6)
            : std::to_chars(buffer, buffer + sizeof buffer, value, form);
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        // std::to_chars writes hex floats without "0x", so it is added here, after a minus sign if
        // there is one. Infinity and NaN get no prefix.
        if (c == QLatin1Char('a') && std::isfinite(value))
            text.insert(text.startsWith(QLatin1Char('-')) ? 1 : 0, QStringLiteral("0x"));
        // Upper case comes after the prefix is in place, so "%A" gives "0X" as well as capital
        // digits and exponent.
        if (placeholder.conversion.isUpper())
            text = text.toUpper();
        text.replace(QLatin1Char('.'), decimalSeparator());
        if (placeholder.plus && !text.startsWith(QLatin1Char('-')))
            text.prepend(QLatin1Char('+'));
        return text;
    }

private:
    QString decimalSeparator() const
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::DecimalFormatSymbols symbols(m_locale, status);
        if (U_FAILURE(status))
            return QStringLiteral(".");
        return fromUnicode(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    }

    icu::Locale m_locale;
};

// Pads text to the placeholder's width; zeros go after a sign or a "0x".
QString pad(QString text, const PlaceholderSpec& placeholder, bool numeric)
{
    const qsizetype missing = placeholder.width - text.size();
    if (missing <= 0)
        return text;
    // Left alignment wins over zero padding, since zeros added on the right would change the
    // number.
    if (placeholder.leftAlign)
        return text + QString(missing, QLatin1Char(' '));
    if (placeholder.zeroPad && numeric) {
        // Zeros go in behind the sign and prefix: "-42" at width 6 becomes "-00042".
        qsizetype at = 0;
        if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+') || text[0] == QLatin1Char(' ')))
            at = 1;
        if (text.mid(at, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
            at += 2;
        return text.insert(at, QString(missing, QLatin1Char('0')));
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

// The placeholder at format[start] (just after "%"); the index past it, or -1 when it is not one.
qsizetype parsePlaceholder(const QString& format, qsizetype start, PlaceholderSpec& placeholder)
{
    qsizetype i = start;
    const qsizetype n = format.size();
    auto digits = [&](int& out) {
        const qsizetype from = i;
        int value = 0;
        while (i < n && format[i].isDigit() && format[i].unicode() < 128) {
            // The cap keeps a long run of digits from overflowing int and bounds the padding a
            // format can ask for.
            value = std::min(value * 10 + (format[i].unicode() - '0'), 100000);
            ++i;
        }
        out = value;
        return i > from;
    };

    // Leading digits are a position only when "$" follows. In "%2$d" they pick the second
    // argument; in "%05d" the scan goes back, so that the 0 is read as a flag and the 5 as the
    // width.
    int number = 0;
    const qsizetype beforePosition = i;
    if (digits(number) && i < n && format[i] == QLatin1Char('$') && number > 0) {
        placeholder.position = number;
        ++i;
    } else {
        i = beforePosition;
    }
    for (; i < n; ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('-'))
            placeholder.leftAlign = true;
        else if (c == QLatin1Char('+'))
            placeholder.plus = true;
        else if (c == QLatin1Char(' '))
            placeholder.space = true;
        else if (c == QLatin1Char('0'))
            placeholder.zeroPad = true;
        else if (c == QLatin1Char('\''))
            placeholder.grouping = true;
        else if (c != QLatin1Char('#'))
            break;
    }
    digits(placeholder.width);
    if (i < n && format[i] == QLatin1Char('.')) {
        ++i;
        // digits() stores 0 when it finds none, so "%.f" means precision 0, as in printf, and not
        // the default of 6.
        digits(placeholder.precision);
    }
    // Length modifiers are skipped because the variant knows its own type: "%lld" and "%d" give
    // the same result.
    while (i < n && QStringLiteral("hlqLztj").contains(format[i]))
        ++i;
    if (i >= n || !QStringLiteral("@sSdiuxXofFeEgGaAc").contains(format[i]))
        return -1;
    placeholder.conversion = format[i];
    return i + 1;
}

// Gives nothing only when "%c" gets no valid code point; the caller then keeps the placeholder's
// own text. Other conversions given an argument that is not a number write its text, padded with
// spaces.
std::optional<QString> render(const PlaceholderSpec& placeholder, const QVariant& argument, const Formatter& formatter)
{
    const char c = char(placeholder.conversion.unicode());
    switch (c) {
    case '@':
    case 's':
    case 'S': {
        QString text = argument.toString();
        // Precision limits the text for "%s" and "%S", counted in UTF-16 units; "%@" ignores it.
        if (placeholder.precision >= 0 && c != '@')
            text.truncate(placeholder.precision);
        return pad(text, placeholder, false);
    }
    case 'c': {
        const auto code = integerArgument(argument);
        if (!code || *code < 0 || *code > 0x10FFFF)
            return std::nullopt;
        const char32_t point = char32_t(*code);
        return pad(QString::fromUcs4(&point, 1), placeholder, false);
    }
    case 'd':
    case 'i':
    case 'u': {
        const auto value = integerArgument(argument);
        if (!value)
            return pad(argument.toString(), placeholder, false);
        QString text = formatter.integer(*value, placeholder);
        if (placeholder.space && !placeholder.plus && *value >= 0)
            text.prepend(QLatin1Char(' '));
        // An explicit precision turns zero padding off, as in printf: 7 through "%05.3d" is "007"
        // with two spaces before it.
        return pad(text, placeholder, placeholder.precision < 0);
    }
    case 'x':
    case 'X':
    case 'o': {
        const auto value = integerArgument(argument);
        if (!value)
            return pad(argument.toString(), placeholder, false);
        char buffer[32];
        // Negative values show their 64-bit two's complement, so -1 in hex is sixteen f's. The
        // longest octal result has 22 digits and fits the buffer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, qulonglong(*value), c == 'o' ? 8 : 16);
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        if (c == 'X')
            text = text.toUpper();
        if (placeholder.precision > text.size())
            text.prepend(QString(placeholder.precision - text.size(), QLatin1Char('0')));
        return pad(text, placeholder, true);
    }
    default: {
        const auto value = realArgument(argument);
        if (!value)
            return pad(argument.toString(), placeholder, false);
        QString text = (c == 'f' || c == 'F') ? formatter.fixed(*value, placeholder) : formatter.scientific(*value, placeholder);
        // The sign bit is tested instead of comparing with zero, because negative zero already
        // carries a minus and must not get a space too.
        if (placeholder.space && !placeholder.plus && !std::signbit(*value))
            text.prepend(QLatin1Char(' '));
        return pad(text, placeholder, true);
    }
    }
}

// Walks a format in order: literal runs (a "%%" comes as a run of its own, with percent set)
// and placeholders with the index of the argument each takes.
template <typename Literal, typename Found>
void scanFormat(const QString& format, Literal&& literal, Found&& found)
{
    qsizetype nextArgument = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        const qsizetype percent = format.indexOf(QLatin1Char('%'), i);
        if (percent < 0) {
            literal(QStringView(format).mid(i), i, false);
            break;
        }
        literal(QStringView(format).mid(i, percent - i), i, false);
        if (percent + 1 < format.size() && format[percent + 1] == QLatin1Char('%')) {
            literal(QStringView(format).mid(percent, 2), percent, true);
            i = percent + 2;
            continue;
        }
        PlaceholderSpec spec;
        const qsizetype end = parsePlaceholder(format, percent + 1, spec);
        if (end < 0) {
            // Only the percent sign becomes literal. Scanning resumes right after it, so the
            // characters parsePlaceholder() looked at are read again as ordinary text.
            literal(QStringView(format).mid(percent, 1), percent, false);
            i = percent + 1;
            continue;
        }
        // An explicit position does not move the running counter: "%2$@ %@" takes the second
        // argument and then the first.
        const qsizetype index = spec.position > 0 ? spec.position - 1 : nextArgument++;
        found(spec, percent, end, index);
        i = end;
    }
}

StringFormatter::Kind kindOfConversion(QChar conversion)
{
    switch (char(conversion.unicode())) {
    case '@':
    case 's':
    case 'S': return StringFormatter::Kind::text;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    // "%c" counts as an integer because its argument is a code point, so format() does not isolate
    // its output.
    case 'c': return StringFormatter::Kind::integer;
    default: return StringFormatter::Kind::real;
    }
}

// This pair of invisible characters keeps an inserted text from changing the direction of the text
// around it, such as a Hebrew name in an English sentence.
const QChar kFirstStrongIsolate(0x2068);
const QChar kPopDirectionalIsolate(0x2069);

} // namespace

QString StringFormatter::format(const QString& format, const QVariantList& arguments, const QString& localeCode,
                                TextArguments textArguments)
{
    const Formatter formatter(localeCode);
    QString out;
    out.reserve(format.size() + 16);
    scanFormat(
        format,
        [&](QStringView run, qsizetype, bool percent) {
            if (percent)
                out += QLatin1Char('%');
            else
                out += run;
        },
        [&](const PlaceholderSpec& spec, qsizetype start, qsizetype end, qsizetype index) {
            std::optional<QString> text;
            // Too few arguments is not an error: "%@ %@" with one argument fills the first
            // placeholder and leaves the second as "%@".
            if (index < arguments.size())
                text = render(spec, arguments[index], formatter);
            if (!text) {
                out += QStringView(format).mid(start, end - start);
                return;
            }
            const bool isolate = textArguments == TextArguments::isolated && kindOfConversion(spec.conversion) == Kind::text;
            if (isolate)
                out += kFirstStrongIsolate;
            out += *text;
            if (isolate)
                out += kPopDirectionalIsolate;
        });
    return out;
}

QList<StringFormatter::Placeholder> StringFormatter::placeholders(const QString& format)
{
    QList<Placeholder> found;
    scanFormat(
        format,
        [&](QStringView run, qsizetype start, bool percent) {
            // A "%%" is listed with argument -1 since it takes none. Other literal runs, among
            // them a stray percent sign, are left out.
            if (percent)
                found.append({start, run.size(), -1, false, Kind::percent});
        },
        [&](const PlaceholderSpec& spec, qsizetype start, qsizetype end, qsizetype index) {
            found.append({start, end - start, int(std::min<qsizetype>(index, INT_MAX)), spec.position > 0,
                          kindOfConversion(spec.conversion)});
        });
    return found;
}

} // namespace vorlex
