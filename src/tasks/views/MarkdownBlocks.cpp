/*
 * Sorts the lines of a text into blocks in one pass. parse() offers a trimmed line to heading(),
 * bullet() and numbered() in turn; each returns nothing when the line is not its own, and a line
 * that none takes joins the open paragraph. Two buffers and a flag carry the state from line to
 * line, and an open paragraph has to be flushed before another block is added, or the order would
 * change.
 */
#include "tasks/views/MarkdownBlocks.h"

#include <QtCore/QStringList>

#include <unicode/uchar.h>

#include <optional>

namespace vorlex {

namespace {

using Block = MarkdownBlocks::MDBlock;
using Kind = Block::Kind;

// Space separators all lie in the Basic Multilingual Plane, so one UTF-16 unit decides.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

std::optional<Block> heading(QStringView line)
{
    qsizetype signs = 0;
    while (signs < line.size() && line[signs] == QLatin1Char('#'))
        ++signs;
    // "### Plan" gives level 3, while "#Plan" and a line with seven signs stay paragraph text. The
    // length test guards the read that follows it.
    if (signs < 1 || signs > 6 || signs >= line.size() || line[signs] != QLatin1Char(' '))
        return std::nullopt;
    const QStringView text = MarkdownBlocks::trimmed(line.mid(signs));
    if (text.isEmpty())
        return std::nullopt;
    return Block{0, Kind::heading, text.toString(), int(signs), {}};
}

std::optional<Block> bullet(QStringView line)
{
    // Each prefix includes its space, so "-5" and "**bold** word" are not bullets.
    for (const QStringView prefix : {QStringView(u"- "), QStringView(u"* "), QStringView(u"\u2022 ")}) {
        if (!line.startsWith(prefix))
            continue;
        const QStringView text = MarkdownBlocks::trimmed(line.mid(prefix.size()));
        if (text.isEmpty())
            return std::nullopt;
        return Block{0, Kind::bullet, text.toString(), 0, {}};
    }
    return std::nullopt;
}

// A number is a character whose first code point has a numeric type (digits of any script,
// fractions, Roman numerals); the combining marks after it belong to the same character.
std::optional<Block> numbered(QStringView line)
{
    qsizetype at = 0;
    int numbers = 0;
    while (at < line.size()) {
        const bool pair = line[at].isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(line[at], line[at + 1]) : line[at].unicode();
        const qsizetype width = pair ? 2 : 1;
        if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            // "1234. Text" passes the limit at its fourth digit and stays paragraph text.
            if (++numbers > 3)
                return std::nullopt;
        } else if (numbers == 0 || !(U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK)) {
            break;
        }
        at += width;
    }
    if (numbers == 0 || at + 1 >= line.size())
        return std::nullopt;
    const QChar mark = line[at];
    // "3.5 kg" is no item, as no space follows the point; "12) Call" gives the marker "12)" and
    // the text "Call".
    if ((mark != QLatin1Char('.') && mark != QLatin1Char(')')) || line[at + 1] != QLatin1Char(' '))
        return std::nullopt;
    const QStringView text = MarkdownBlocks::trimmed(line.mid(at + 1));
    if (text.isEmpty())
        return std::nullopt;
    return Block{0, Kind::numbered, text.toString(), 0, line.left(at + 1).toString()};
}

} // namespace

QStringView MarkdownBlocks::trimmed(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    // A view into the caller's characters, valid only as long as they are.
    return line.sliced(start, end - start);
}

std::vector<MarkdownBlocks::MDBlock> MarkdownBlocks::parse(const QString& text)
{
    std::vector<Block> blocks;
    QStringList paragraph;
    QStringList code;
    bool inCode = false;
    const auto endParagraph = [&] {
        if (paragraph.isEmpty())
            return;
        blocks.push_back(Block{0, Kind::paragraph, paragraph.join(QLatin1Char('\n')), 0, {}});
        paragraph.clear();
    };

    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        // A result written with CRLF line ends reads as one written with line feeds.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView copy = trimmed(line);
        // Opens or closes code, whatever follows the three backquotes; that rest, such as a
        // language name, is dropped.
        if (copy.startsWith(u"```")) {
            if (inCode) {
                blocks.push_back(Block{0, Kind::code, code.join(QLatin1Char('\n')), 0, {}});
                code.clear();
            } else {
                endParagraph();
            }
            inCode = !inCode;
        } else if (inCode) {
            // The untrimmed line is kept, so indentation survives. Blank lines of code arrive here
            // too, because this test comes before the one for empty lines.
            code.append(line.toString());
        } else if (copy.isEmpty()) {
            endParagraph();
        } else if (copy == u"---" || copy == u"***" || copy == u"___") {
            endParagraph();
            blocks.push_back(Block{0, Kind::divider, {}, 0, {}});
        } else if (auto block = heading(copy); block || (block = bullet(copy)) || (block = numbered(copy))) {
            endParagraph();
            blocks.push_back(std::move(*block));
        } else {
            paragraph.append(copy.toString());
        }
    }
    // A fence left open still yields its lines. At most one of the two flushes has anything to do,
    // as an opening fence empties the paragraph and a closing one empties the code.
    if (!code.isEmpty())
        blocks.push_back(Block{0, Kind::code, code.join(QLatin1Char('\n')), 0, {}});
    endParagraph();

    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i].id = int(i);
    return blocks;
}

} // namespace vorlex
