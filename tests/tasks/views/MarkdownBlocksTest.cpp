/*
 * Checks the two stages that turn a task's Markdown into something to show: MarkdownBlocks splits
 * text into blocks by line, and InlineMarkdown turns text into rich text. Each stage has a helper
 * that reduces its result to a short readable string, so the tests are tables of input and
 * expected string. A last test feeds the inline stage long unmatched and deeply nested input.
 */
#include "platform/quick/Typography.h"
#include "tasks/views/InlineMarkdown.h"
#include "tasks/views/MarkdownBlocks.h"
#include "tasks/views/TasksLook.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace vorlex;

namespace {

// One block a line of text: "H2 Title", "B item", "N 12) Step", "C code", "P a/b", "D" (line
// feeds inside a block shown as "/").
QString described(const std::vector<MarkdownBlocks::MDBlock>& blocks)
{
    using Kind = MarkdownBlocks::MDBlock::Kind;
    QStringList lines;
    // Ids must count up from zero without gaps, across all kinds of block.
    int expectedID = 0;
    for (const auto& block : blocks) {
        EXPECT_EQ(block.id, expectedID++);
        QString text = block.text;
        text.replace(QLatin1Char('\n'), QLatin1Char('/'));
        // Level is shown for headings only and marker for numbered items only; a divider's text is
        // left out.
        switch (block.kind) {
        case Kind::heading: lines << QStringLiteral("H%1 %2").arg(block.level).arg(text); break;
        case Kind::bullet: lines << QStringLiteral("B ") + text; break;
        // Both values go into one arg call, so a "%2" inside the marker would not be taken for a
        // placeholder. The heading case can chain its calls because the level it fills in first is
        // a number.
        case Kind::numbered: lines << QStringLiteral("N %1 %2").arg(block.marker, text); break;
        case Kind::code: lines << QStringLiteral("C ") + text; break;
        case Kind::paragraph: lines << QStringLiteral("P ") + text; break;
        case Kind::divider: lines << QStringLiteral("D"); break;
        }
    }
    return lines.join(QStringLiteral(" | "));
}

// The rules overlap, so their order decides. "* * *" starts like a bullet and becomes one, with "*
// *" as its text, whereas "---" has no space after its first dash and is a divider. Lines that fit
// no rule join the paragraph being gathered, so "-item", "-", "--" and "----" end up in a single
// block.
TEST(MarkdownBlocksTest, ReadsEachLineByTheFirstRuleThatFits)
{
    // Limits are tested on both sides: six hashes make a heading and seven do not, "999." numbers
    // an item and "2024." does not. A fence on the last line yields no block, while one closed at
    // once yields an empty code block, and one that is never closed runs to the end of the text.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"", u""},
        {u"  \t\n\n \u3000\n", u""},
        {u"a\nb", u"P a/b"},
        {u"a\n\nb", u"P a | P b"},
        {u"  a  \n\tb", u"P a/b"},
        // Fences: a paragraph before, a new one after; empty code; a fence on the last line;
        // a fence never closed; an indented closing fence; lines inside kept as they are.
        {u"intro\n```swift\nlet x = 1\n```\nafter", u"P intro | C let x = 1 | P after"},
        {u"```\n```", u"C "},
        {u"text\n```", u"P text"},
        {u"```\n  a\n\n# b", u"C   a//# b"},
        {u"```\n    indented\n  ```\nx", u"C     indented | P x"},
        // Headings.
        {u"## Title", u"H2 Title"},
        {u"###### six", u"H6 six"},
        {u"####### x", u"P ####### x"},
        {u"#x", u"P #x"},
        {u"#", u"P #"},
        {u"#   ", u"P #"},
        {u"#  spaced  ", u"H1 spaced"},
        // Bullets and dividers.
        {u"    - item", u"B item"},
        {u"* star\n\u2022 dot", u"B star | B dot"},
        {u"-item\n-\n--\n----", u"P -item/-/--/----"},
        {u"---", u"D"},
        {u"a\n***\nb\n___", u"P a | D | P b | D"},
        {u"* * *", u"B * *"},
        // Numbered items: any script's digits, fractions; up to three numbers.
        {u"12) Step", u"N 12) Step"},
        {u"3. three", u"N 3. three"},
        {u"\u0967\u0968. \u091A\u0930\u0923", u"N \u0967\u0968. \u091A\u0930\u0923"},
        {u"\u00BD) half", u"N \u00BD) half"},
        {u"1.5 kg\n2024. year\n1.\n1.item\n1: x", u"P 1.5 kg/2024. year/1./1.item/1: x"},
        {u"999. last", u"N 999. last"},
        // Line ends written as CRLF.
        {u"# Title\r\n---\r\nline\r\n```\r\ncode\r\n```\r\n", u"H1 Title | D | P line | C code"},
        {u"a\r\nb\r\n\r\nc", u"P a/b | P c"},
    };
    // The input is streamed on failure because the rows have no names.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(described(MarkdownBlocks::parse(QString::fromUtf16(text))), QString::fromUtf16(expected))
            << QString::fromUtf16(text).toStdString();
}

// The rich text with its wrapper gone, links as <a href>, code spans as <code>.
QString inlineForm(const QString& text)
{
    QString html = InlineMarkdown::richText(text);
    const QString wrapper = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    EXPECT_TRUE(html.startsWith(wrapper) && html.endsWith(QStringLiteral("</span>")));
    // 7 is the length of the closing "</span>" that belongs to the wrapper.
    html = html.mid(wrapper.size(), html.size() - wrapper.size() - 7);
    // The order of these replacements matters, because links and code spans both end in "</span>".
    // The link's colour span goes first, its opening here and its end together with "</a>" on the
    // next line. What is left then belongs to code: a coloured "Wiki</span></a>" becomes
    // "Wiki</a>", and a code span inside a link still gets its "</code>".
    html.replace(QStringLiteral("<span style=\"color:") + TasksLook::tasksAccent().name() + QStringLiteral("\">"), QString());
    html.replace(QStringLiteral("</span></a>"), QStringLiteral("</a>"));
    html.replace(QStringLiteral("<span style=\"font-family:'") + Typography::monoFamily() + QStringLiteral("'\">"),
                 QStringLiteral("<code>"));
    // Must run last; any earlier and the ends of the links' colour spans would turn into "</code>"
    // as well.
    html.replace(QStringLiteral("</span>"), QStringLiteral("</code>"));
    return html;
}

TEST(MarkdownBlocksTest, InlineSyntaxBecomesEscapedRichText)
{
    // Markers count only where they can open and close: underscores inside snake_case_name, a lone
    // "**", a single "~" and a star followed by a space stay as typed. Code spans are read before
    // emphasis, so the star in "`*`" does not end the italics around it. Line feeds become
    // "<br/>", and block syntax such as "#" means nothing at this stage.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"plain <b> & \"q\"", u"plain &lt;b&gt; &amp; &quot;q&quot;"},
        {u"**bold** and __bold__", u"<b>bold</b> and <b>bold</b>"},
        {u"*it* _it_", u"<i>it</i> <i>it</i>"},
        {u"***both***", u"<b><i>both</i></b>"},
        {u"**bold *and italic* here**", u"<b>bold <i>and italic</i> here</b>"},
        {u"*a **b** c*", u"<i>a <b>b</b> c</i>"},
        {u"~~gone~~ ~one~", u"<s>gone</s> ~one~"},
        {u"`a*b*c` and *x `*` y*", u"<code>a*b*c</code> and <i>x <code>*</code> y</i>"},
        {u"`` a`b ``", u"<code>a`b</code>"},
        {u"a_b_c snake_case_name", u"a_b_c snake_case_name"},
        {u"a lone ** here", u"a lone ** here"},
        {u"**open", u"**open"},
        {u"* not emphasis *", u"* not emphasis *"},
        {u"\\*literal\\* \\\\ \\a", u"*literal* \\ \\a"},
        {u"`unclosed", u"`unclosed"},
        {u"[Wiki](https://en.wikipedia.org/wiki/Rust_(language)) end",
         u"<a href=\"https://en.wikipedia.org/wiki/Rust_(language)\">Wiki</a> end"},
        {u"[**strong** link](https://a.example/x)", u"<a href=\"https://a.example/x\"><b>strong</b> link</a>"},
        {u"<https://a.example> <mailto:me@a.example>",
         u"<a href=\"https://a.example\">https://a.example</a> <a href=\"mailto:me@a.example\">mailto:me@a.example</a>"},
        // Only the web and mail open; other targets keep their text and lose the link.
        {u"[run](file:///etc/passwd) [js](javascript:alert(1)) <ftp://x>", u"run js &lt;ftp://x&gt;"},
        {u"[no target] [a](b c)", u"[no target] [a](b c)"},
        {u"one\ntwo", u"one<br/>two"},
        {u"# not a heading - nor a list", u"# not a heading - nor a list"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(inlineForm(QString::fromUtf16(text)), QString::fromUtf16(expected)) << QString::fromUtf16(text).toStdString();

    EXPECT_TRUE(InlineMarkdown::linkTarget(u"http://a.example/p?q=1").isValid());
    // The scheme alone is not enough: this address has an accepted one but names no host. The next
    // is refused for its scheme.
    EXPECT_TRUE(InlineMarkdown::linkTarget(u"https:relative").isEmpty());
    EXPECT_TRUE(InlineMarkdown::linkTarget(u"vorlex://open").isEmpty());
}

TEST(MarkdownBlocksTest, DeepOrUnmatchedSyntaxStaysBounded)
{
    // Openers that never close are read once each; nesting past the limit stays literal.
    const QString unmatched = QStringLiteral("`") + QStringLiteral("*a _b [c ~~d ").repeated(4000);
    EXPECT_EQ(inlineForm(unmatched).size(), unmatched.size());
    // Forty links nested in one another. How many of them become links is left open; the check is
    // only that the innermost text survives.
    const QString deep = QStringLiteral("[").repeated(40) + QStringLiteral("x") + QStringLiteral("](https://a.example)").repeated(40);
    EXPECT_TRUE(inlineForm(deep).contains(QStringLiteral("x")));
}

} // namespace
