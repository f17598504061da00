#include "state/views/StreamedText.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

namespace vorlex {

namespace {

// A paragraph is split once its last block has this many lines; the last two stay with the
// text still arriving, since what arrives can still change how the lines before it break.
constexpr int splitAtLines = 6;
constexpr int liveLines = 2;

char32_t codePointAt(const QString& text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

bool isExplicitBidi(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Scripts whose letters are shaped one by one: a wrap point between two of them may become a
// block boundary, since nothing joins across it.
bool shapesAlone(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// Whether the text has a letter that decides a paragraph's direction.
bool hasDirection(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
    });
}

char32_t codePointBefore(const QString& text, qsizetype at)
{
    const QChar c = text.at(at - 1);
    if (c.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), c);
    return c.unicode();
}

// A line may start a block of its own when that changes neither its shaping nor its bidi
// levels: it starts with a letter of the paragraph's own direction (so the new block takes
// that direction and the neutrals around the split resolve as before), after a space or
// between two characters that are shaped alone.
bool canSplitAt(const QString& block, qsizetype at, Qt::LayoutDirection direction)
{
    if (at <= 0 || at >= block.size())
        return false;
    const char32_t first = codePointAt(block, at);
    const QChar::Direction kind = QChar::direction(first);
    const bool ownDirection = direction == Qt::RightToLeft ? kind == QChar::DirR || kind == QChar::DirAL
                                                           : kind == QChar::DirL;
    if (!ownDirection)
        return false;
    if (block.at(at - 1).isSpace())
        return true;
    return shapesAlone(first) && shapesAlone(codePointBefore(block, at)) && !QChar::isMark(first);
}

} // namespace

void StreamedText::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    m_document = document;
    m_splits.clear();
    apply(QString());
    Q_EMIT documentChanged();
}

void StreamedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    const QString previous = std::exchange(m_text, text);
    apply(previous);
    measure(!previous.isEmpty() && text.startsWith(previous));
    Q_EMIT textChanged();
}

void StreamedText::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    merge();
    measure(false);
    Q_EMIT fontChanged();
}

void StreamedText::setLimit(qreal limit)
{
    if (qFuzzyCompare(limit, m_limit))
        return;
    m_limit = limit;
    measure(false);
    Q_EMIT limitChanged();
}

void StreamedText::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    if (!streaming)
        merge();
    Q_EMIT streamingChanged();
}

void StreamedText::setSelecting(bool selecting)
{
    if (selecting == m_selecting)
        return;
    m_selecting = selecting;
    if (selecting)
        merge();
    Q_EMIT selectingChanged();
}

void StreamedText::setWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    m_width = width;
    merge();
    Q_EMIT widthChanged();
}

void StreamedText::setScaling(qreal scaling)
{
    if (qFuzzyCompare(scaling, m_scaling) || scaling <= 0)
        return;
    m_scaling = scaling;
    measure(false);
    Q_EMIT scalingChanged();
}

qreal StreamedText::paragraphWidth(QStringView paragraph) const
{
    // Laid out as the document lays it out (shaping, direction), on one unbounded line.
    QTextLayout layout(paragraph.toString(), m_font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void StreamedText::measure(bool grown)
{
    // A grown text is never narrower; once at the limit, nothing more to measure.
    if (grown && m_naturalWidth >= m_limit)
        return;
    if (!grown) {
        m_widestFinished = 0;
        m_lastParagraph = 0;
    }
    const qreal limit = m_limit / m_scaling;
    // The paragraphs finished since the last measure, then the one still growing.
    qsizetype start = m_lastParagraph;
    for (qsizetype end = m_text.indexOf(QLatin1Char('\n'), start); end >= 0 && m_widestFinished < limit;
         end = m_text.indexOf(QLatin1Char('\n'), start)) {
        m_widestFinished = std::max(m_widestFinished, paragraphWidth(QStringView(m_text).mid(start, end - start)));
        start = end + 1;
    }
    m_lastParagraph = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
    qreal widest = m_widestFinished;
    if (widest < limit)
        widest = std::max(widest, paragraphWidth(QStringView(m_text).mid(m_lastParagraph)));
    widest = std::min(std::ceil(widest * m_scaling), m_limit);
    if (qFuzzyCompare(widest + 1, m_naturalWidth + 1))
        return;
    m_naturalWidth = widest;
    Q_EMIT naturalWidthChanged();
}

void StreamedText::apply(const QString& previous)
{
    if (!m_document)
        return;
    QTextDocument* document = m_document->textDocument();
    const qsizetype shown = previous.size() + qsizetype(m_splits.size());
    if (!previous.isEmpty() && m_text.startsWith(previous) && document->characterCount() - 1 == shown) {
        // Once the text has a direction, the view's handler of a text change has nothing to
        // redo but its size; it would redraw every paragraph (see the class comment).
        QObject* view = m_document->parent();
        QObject* control = m_streaming && hasDirection(previous) ? textControl() : nullptr;
        if (control)
            QObject::disconnect(control, SIGNAL(textChanged()), view, SLOT(q_textChanged()));
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(m_text.mid(previous.size()));
        if (m_streaming && !m_selecting)
            split();
        if (control) {
            QObject::connect(control, SIGNAL(textChanged()), view, SLOT(q_textChanged()));
            QMetaObject::invokeMethod(view, "updateSize");
            m_viewTextBehind = true;
        }
        return;
    }
    m_splits.clear();
    m_viewTextBehind = false;
    document->setPlainText(m_text);
}

QObject* StreamedText::textControl() const
{
    // The view's editing control, whose textChanged drives the view's handler.
    for (QObject* child : m_document->parent()->children())
        if (child->inherits("QQuickTextControl"))
            return child;
    return nullptr;
}

void StreamedText::catchUp()
{
    if (!std::exchange(m_viewTextBehind, false) || !m_document)
        return;
    QMetaObject::invokeMethod(m_document->parent(), "q_textChanged");
}

void StreamedText::split()
{
    QTextDocument* document = m_document->textDocument();
    const QTextBlock last = document->lastBlock();
    const QTextLayout* layout = last.layout();
    if (!layout || layout->lineCount() < splitAtLines)
        return;
    const QString text = last.text();
    // An explicit embedding may be open across any split.
    if (std::any_of(text.begin(), text.end(), isExplicitBidi))
        return;
    for (int line = layout->lineCount() - liveLines; line > 0; --line) {
        const int start = layout->lineAt(line).textStart();
        if (!canSplitAt(text, start, last.textDirection()))
            continue;
        const int at = last.position() + start;
        QTextCursor cursor(document);
        cursor.setPosition(at);
        cursor.insertBlock();
        m_splits.push_back(at);
        return;
    }
}

void StreamedText::merge()
{
    if (m_splits.empty() || !m_document) {
        catchUp();
        return;
    }
    m_viewTextBehind = false;
    // One edit, so the document lays the paragraph out once rather than once per split.
    QTextCursor cursor(m_document->textDocument());
    cursor.beginEditBlock();
    for (auto at = m_splits.rbegin(); at != m_splits.rend(); ++at) {
        cursor.setPosition(*at);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
    m_splits.clear();
}

} // namespace vorlex
