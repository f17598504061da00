#include "state/views/StreamedText.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QTextLayout>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace vorlex {

void StreamedText::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    m_document = document;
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

void StreamedText::measure(bool grown)
{
    // A grown text is never narrower; once at the limit, nothing more to measure.
    if (grown && m_naturalWidth >= m_limit)
        return;
    qreal widest = 0;
    for (const QStringView paragraph : QStringView(m_text).split(QLatin1Char('\n'))) {
        // Laid out as the document lays it out (shaping, direction), on one unbounded line.
        QTextLayout layout(paragraph.toString(), m_font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        widest = std::max(widest, line.isValid() ? line.naturalTextWidth() : 0);
        if (widest >= m_limit)
            break;
    }
    widest = std::min(std::ceil(widest), m_limit);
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
    if (!previous.isEmpty() && m_text.startsWith(previous) && document->characterCount() - 1 == previous.size()) {
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(m_text.mid(previous.size()));
        return;
    }
    document->setPlainText(m_text);
}

} // namespace vorlex
