#include "agent/SpokenSentences.h"

#include "foundation/Graphemes.h"

namespace vorlex {

namespace {

bool endsSentence(QStringView c)
{
    return c == u"." || c == u"!" || c == u"?" || c == u"\u2026" || c == u"\n" || c == u"\r\n";
}

// Whether the cluster starts with a character that has a numeric value (digits and the like).
bool isNumeric(QStringView c)
{
    if (c.isEmpty())
        return false;
    char32_t first = c.at(0).unicode();
    if (c.at(0).isHighSurrogate() && c.size() > 1 && c.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(c.at(0), c.at(1));
    return QChar::isNumber(first);
}

QString joinedTrimmed(const QStringList& clusters, qsizetype from, qsizetype to)
{
    QString piece;
    for (qsizetype i = from; i < to; ++i)
        piece += clusters[i];
    return piece.trimmed();
}

} // namespace

QStringList splitSpokenSentences(const QString& text, int& offset)
{
    const QStringList chars = Graphemes::split(text);
    const qsizetype n = chars.size();
    if (offset < 0)
        offset = 0;
    if (offset >= n)
        return {};
    QStringList sentences;
    qsizetype start = offset;
    for (qsizetype i = start; i < n; ++i) {
        const QStringView c = chars[i];
        if (!endsSentence(c))
            continue;
        // The next character of the last one is taken as a blank.
        if (c == u"." && i + 1 < n && isNumeric(chars[i + 1]))
            continue;
        const QString piece = joinedTrimmed(chars, start, i + 1);
        // Counted in characters: a lone "." or an empty line says nothing.
        if (Graphemes::count(piece) >= 2)
            sentences.push_back(piece);
        start = i + 1;
    }
    offset = int(start);
    return sentences;
}

QString remainingTextFrom(const QString& text, int offset)
{
    const QStringList chars = Graphemes::split(text);
    if (offset < 0)
        offset = 0;
    if (offset >= chars.size())
        return QString();
    return joinedTrimmed(chars, offset, chars.size());
}

} // namespace vorlex
