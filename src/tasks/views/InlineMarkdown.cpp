/*
 * Turns inline Markdown into rich text by recursion. richText() opens a wrapping span and starts a
 * Reader at depth 0; step() looks at one character, hands it to the matching construct and gets
 * back the position to go on from. The text inside a link or emphasis goes to a new Reader one
 * level deeper that appends to the same output string, so the tags must be written in order around
 * that call. Input text is escaped on its way out, and an address becomes a link only after
 * linkTarget() accepts it.
 */
#include "tasks/views/InlineMarkdown.h"

#include "platform/quick/Typography.h"
#include "tasks/views/TasksLook.h"

#include <algorithm>

#include <array>

namespace vorlex {

namespace {

// Bounds the recursion of nested Readers. At depth 16 an opening bracket, asterisk, underscore or
// tilde is plain text, while code spans, escapes and autolinks, which do not recurse, still work.
constexpr int maxDepth = 16;

bool isAsciiPunctuation(QChar c)
{
    // Unicode files characters such as the backquote, "~", "<" and "|" under symbols, not
    // punctuation, so both classes are needed.
    return c.unicode() < 0x80 && (c.isPunct() || c.isSymbol());
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber(); }

void appendEscaped(QString& out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\n': out += QLatin1String("<br/>"); break;
        default: out += c;
        }
    }
}

qsizetype runLength(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == text[at])
        ++end;
    return end - at;
}

// Reads one level of the text. A scan for a closer that found none is remembered by where it
// started, so a text full of unmatched openers is read in linear time, not quadratic.
class Reader {
public:
    Reader(QStringView text, QString& out, int depth) : m_text(text), m_out(out), m_depth(depth)
    {
        m_noCloserFrom.fill(text.size() + 1);
    }

    void read()
    {
        qsizetype i = 0;
        while (i < m_text.size())
            i = step(i);
    }

private:
    // Each branch returns a position beyond i, which is what lets read() end. Escapes come first,
    // so that an escaped asterisk or backquote opens nothing. A backslash before a letter or at
    // the end is plain text.
    qsizetype step(qsizetype i)
    {
        const QChar c = m_text[i];
        if (c == QLatin1Char('\\') && i + 1 < m_text.size() && isAsciiPunctuation(m_text[i + 1])) {
            appendEscaped(m_out, m_text.sliced(i + 1, 1));
            return i + 2;
        }
        if (c == QLatin1Char('`'))
            return codeSpan(i);
        if (c == QLatin1Char('[') && m_depth < maxDepth)
            return link(i);
        if (c == QLatin1Char('<'))
            return autolink(i);
        if ((c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) && m_depth < maxDepth)
            return emphasis(i);
        appendEscaped(m_out, m_text.sliced(i, 1));
        return i + 1;
    }

    // The end of the code span or escape that starts at i, else i.
    qsizetype skipOpaque(qsizetype i) const
    {
        if (m_text[i] == QLatin1Char('\\') && i + 1 < m_text.size())
            return i + 2;
        if (m_text[i] == QLatin1Char('`')) {
            const qsizetype run = runLength(m_text, i);
            const qsizetype close = backtickCloser(i, run);
            // An unmatched run of backquotes is passed over whole, as codeSpan() does, so that the
            // scans for closers and step() agree on what is code.
            return close < 0 ? i + run : close + run;
        }
        return i;
    }

    // The run of as many backquotes that closes the one of run at i, else -1.
    qsizetype backtickCloser(qsizetype i, qsizetype run) const
    {
        // A failed search from an earlier position also covers this one, since a closer after this
        // run would lie after that one too. Runs of eight or more have no slot and are searched
        // for each time.
        const bool remembered = run < qsizetype(m_noBackticks.size());
        if (remembered && i >= m_noBackticks[run])
            return -1;
        for (qsizetype j = i + run; j < m_text.size();) {
            if (m_text[j] != QLatin1Char('`')) {
                ++j;
                continue;
            }
            const qsizetype length = runLength(m_text, j);
            if (length == run)
                return j;
            j += length;
        }
        if (remembered)
            m_noBackticks[run] = std::min(m_noBackticks[run], i);
        return -1;
    }

    qsizetype codeSpan(qsizetype i)
    {
        const qsizetype run = runLength(m_text, i);
        const qsizetype close = backtickCloser(i, run);
        if (close < 0) {
            appendEscaped(m_out, m_text.sliced(i, run));
            return i + run;
        }
        QStringView code = m_text.sliced(i + run, close - i - run);
        // One space at each end is dropped, so that code may begin or end with a backquote: "``
        // `a` ``" shows "`a`". Code made of spaces alone keeps them.
        if (code.size() >= 2 && code.front() == QLatin1Char(' ') && code.back() == QLatin1Char(' ')
            && !code.trimmed().isEmpty())
            code = code.sliced(1, code.size() - 2);
        m_out += QLatin1String("<span style=\"font-family:'") + Typography::monoFamily() + QLatin1String("'\">");
        appendEscaped(m_out, code);
        m_out += QLatin1String("</span>");
        return close + run;
    }

    // [text](target), the target's parentheses balanced.
    qsizetype link(qsizetype i)
    {
        qsizetype textEnd = -1;
        if (i < m_noBracketFrom) {
            // An inner pair raises and lowers the count, so in "[a [b] c](u)" only the last
            // bracket finds it at 0.
            int nesting = 0;
            for (qsizetype j = i + 1; j < m_text.size();) {
                if (const qsizetype past = skipOpaque(j); past != j) {
                    j = past;
                    continue;
                }
                if (m_text[j] == QLatin1Char('['))
                    ++nesting;
                else if (m_text[j] == QLatin1Char(']') && nesting-- == 0) {
                    textEnd = j;
                    break;
                }
                ++j;
            }
            if (textEnd < 0)
                m_noBracketFrom = i;
        }
        qsizetype targetEnd = -1;
        if (textEnd >= 0 && textEnd + 1 < m_text.size() && m_text[textEnd + 1] == QLatin1Char('(')) {
            // In "(a(b)c)" the inner pair is counted and the target is "a(b)c". A space or "<"
            // ends the search without a target, and a parenthesis after a backslash does not
            // count.
            int depth = 0;
            for (qsizetype j = textEnd + 2; j < m_text.size(); ++j) {
                const QChar c = m_text[j];
                if (c.isSpace() || c == QLatin1Char('<'))
                    break;
                if (c == QLatin1Char('\\')) {
                    ++j;
                } else if (c == QLatin1Char('(')) {
                    ++depth;
                } else if (c == QLatin1Char(')') && depth-- == 0) {
                    targetEnd = j;
                    break;
                }
            }
        }
        // Only the bracket is written as text and reading goes on right after it, so "[*a*]" still
        // gets its emphasis.
        if (targetEnd < 0) {
            appendEscaped(m_out, m_text.sliced(i, 1));
            return i + 1;
        }
        const QUrl target = InlineMarkdown::linkTarget(m_text.sliced(textEnd + 2, targetEnd - textEnd - 2));
        // With a refused target neither tag is written: the link's text is shown alone and its
        // address is dropped.
        openLink(target);
        Reader(m_text.sliced(i + 1, textEnd - i - 1), m_out, m_depth + 1).read();
        closeLink(target);
        return targetEnd + 1;
    }

    // <scheme:address>
    qsizetype autolink(qsizetype i)
    {
        qsizetype end = i + 1;
        while (end < m_text.size() && m_text[end] != QLatin1Char('>') && m_text[end] != QLatin1Char('<')
               && !m_text[end].isSpace())
            ++end;
        const QUrl target = end < m_text.size() && m_text[end] == QLatin1Char('>')
                                ? InlineMarkdown::linkTarget(m_text.sliced(i + 1, end - i - 1))
                                : QUrl();
        // Covers a missing ">" and a refused address alike. "<b>" has no scheme, so it comes out
        // as those three literal characters.
        if (target.isEmpty()) {
            appendEscaped(m_out, m_text.sliced(i, 1));
            return i + 1;
        }
        openLink(target);
        appendEscaped(m_out, m_text.sliced(i + 1, end - i - 1));
        closeLink(target);
        return end + 1;
    }

    void openLink(const QUrl& target)
    {
        if (target.isEmpty())
            return;
        m_out += QLatin1String("<a href=\"");
        // URL encoding leaves the "&" between query parameters as it is, so the address still has
        // to be escaped for the attribute.
        appendEscaped(m_out, target.toString(QUrl::FullyEncoded));
        m_out += QLatin1String("\"><span style=\"color:") + TasksLook::tasksAccent().name() + QLatin1String("\">");
    }

    void closeLink(const QUrl& target)
    {
        if (!target.isEmpty())
            m_out += QLatin1String("</span></a>");
    }

    // "2 * 3" stays as typed, since a space follows the asterisk, and so does "snake_case", since
    // its underscore follows a word character.
    bool opens(qsizetype i, qsizetype run) const
    {
        const QChar c = m_text[i];
        if (i + run >= m_text.size() || m_text[i + run].isSpace())
            return false;
        return c != QLatin1Char('_') || i == 0 || !isWordCharacter(m_text[i - 1]);
    }

    bool closes(qsizetype j, qsizetype run) const
    {
        const QChar c = m_text[j];
        if (m_text[j - 1].isSpace())
            return false;
        return c != QLatin1Char('_') || j + run >= m_text.size() || !isWordCharacter(m_text[j + run]);
    }

    qsizetype closer(qsizetype from, QChar c, qsizetype run) const
    {
        for (qsizetype j = from; j < m_text.size();) {
            if (const qsizetype past = skipOpaque(j); past != j) {
                j = past;
                continue;
            }
            if (m_text[j] != c) {
                ++j;
                continue;
            }
            // Runs of another length are stepped over whole: in "*a **b** c*" the asterisk at 0 is
            // closed by the one at 10, and the nested Reader then handles the double ones.
            const qsizetype length = runLength(m_text, j);
            if (length == run && j > from && closes(j, run))
                return j;
            j += length;
        }
        return -1;
    }

    qsizetype emphasis(qsizetype i)
    {
        const QChar c = m_text[i];
        const qsizetype run = runLength(m_text, i);
        const bool tilde = c == QLatin1Char('~');
        // Four slots for each character, chosen by run length: "**" uses 0 * 4 + 2 = 2 and "__"
        // uses 2 * 4 + 2 = 10, so the highest is 11.
        const int slot = (c == QLatin1Char('*') ? 0 : tilde ? 1 : 2) * 4 + int(std::min<qsizetype>(run, 3));
        qsizetype close = -1;
        if ((tilde ? run == 2 : run <= 3) && opens(i, run) && i < m_noCloserFrom[slot]) {
            close = closer(i + run, c, run);
            if (close < 0)
                m_noCloserFrom[slot] = i;
        }
        if (close < 0) {
            appendEscaped(m_out, m_text.sliced(i, run));
            return i + run;
        }
        static const QLatin1String opening[] = {QLatin1String("<i>"), QLatin1String("<b>"), QLatin1String("<b><i>")};
        static const QLatin1String closing[] = {QLatin1String("</i>"), QLatin1String("</b>"), QLatin1String("</i></b>")};
        // run is 1 to 3 here, as a longer one is not given a closer; "***" opens bold, then
        // italic, and closes them in reverse.
        m_out += tilde ? QLatin1String("<s>") : opening[run - 1];
        Reader(m_text.sliced(i + run, close - i - run), m_out, m_depth + 1).read();
        m_out += tilde ? QLatin1String("</s>") : closing[run - 1];
        return close + run;
    }

    QStringView m_text;
    QString& m_out;
    int m_depth;
    // Positions count from the start of this Reader's own slice, so a nested Reader must begin
    // with memories of its own.
    std::array<qsizetype, 12> m_noCloserFrom{};
    mutable std::array<qsizetype, 8> m_noBackticks{
        {PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX, PTRDIFF_MAX}};
    qsizetype m_noBracketFrom = PTRDIFF_MAX;
};

} // namespace

QString InlineMarkdown::richText(QStringView text)
{
    // Spaces are kept as typed, as in the plain text.
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    out.reserve(text.size() + text.size() / 4 + 48);
    Reader(text, out, 0).read();
    out += QLatin1String("</span>");
    return out;
}

QUrl InlineMarkdown::linkTarget(QStringView target)
{
    const QUrl url(target.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return {};
    // A mailto address has no host, so only web addresses are held to this; "http:page" is
    // refused.
    if (scheme != QLatin1String("mailto") && url.host().isEmpty())
        return {};
    return url;
}

} // namespace vorlex
