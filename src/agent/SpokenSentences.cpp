#include "agent/SpokenSentences.h"

#include <QtCore/QTextBoundaryFinder>

#include <vector>

namespace vorlex {

namespace {

// The text cut into grapheme clusters, as views into it.
std::vector<QStringView> graphemeClusters(const QString& text)
{
    std::vector<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            clusters.push_back(QStringView(text).mid(start, end - start));
        start = end;
    }
    return clusters;
}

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

QString joinedTrimmed(const std::vector<QStringView>& clusters, size_t from, size_t to)
{
    QString piece;
    for (size_t i = from; i < to; ++i)
        piece += clusters[i];
    return piece.trimmed();
}

} // namespace

QStringList splitSpokenSentences(const QString& text, int& offset)
{
    const std::vector<QStringView> chars = graphemeClusters(text);
    const size_t n = chars.size();
    if (offset < 0)
        offset = 0;
    if (size_t(offset) >= n)
        return {};
    QStringList sentences;
    size_t start = size_t(offset);
    for (size_t i = start; i < n; ++i) {
        const QStringView c = chars[i];
        if (!endsSentence(c))
            continue;
        // The next character of the last one is taken as a blank.
        if (c == u"." && i + 1 < n && isNumeric(chars[i + 1]))
            continue;
        const QString piece = joinedTrimmed(chars, start, i + 1);
        // Counted in characters: a lone "." or an empty line says nothing.
        if (graphemeClusters(piece).size() >= 2)
            sentences.push_back(piece);
        start = i + 1;
    }
    offset = int(start);
    return sentences;
}

QString remainingTextFrom(const QString& text, int offset)
{
    const std::vector<QStringView> chars = graphemeClusters(text);
    if (offset < 0)
        offset = 0;
    if (size_t(offset) >= chars.size())
        return QString();
    return joinedTrimmed(chars, size_t(offset), chars.size());
}

} // namespace vorlex
