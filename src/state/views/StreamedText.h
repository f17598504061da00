#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickTextDocument>

#include <vector>

namespace vorlex {

// Keeps a text view's document equal to `text`, appending only what was added when the new
// text continues the old one, as a streamed reply does on every delta. Setting the whole text
// instead would lay out and redraw all of it on every delta; appending touches only the last
// paragraph. It also gives the text's width on one line per paragraph, up to `limit`, so a
// bubble can hug a short text without asking the view for its implicit width, which lays the
// whole document out again unwrapped.
//
// The document lays out and redraws its whole last paragraph on every append, so one long
// streamed paragraph would cost more with every delta. While streaming, the paragraph's finished
// lines are therefore split off into blocks of their own at the wrap points the layout chose,
// which wrap exactly as they did, and only the last few lines are laid out again. Any wrap
// point serves where splitting there changes neither shaping nor direction: after a space, and
// inside a run of a script whose letters never join (a Chinese line, an endless Latin word). The splits are
// taken out again before anything could show them: when a selection starts (so selected and
// copied text has no extra line breaks), when the width or font changes the wrap points, and
// when the stream ends.
class StreamedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(qreal limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(qreal naturalWidth READ naturalWidth NOTIFY naturalWidthChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY selectingChanged)
    // The width the view lays the document out at.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    // The view's scale (a half font size is drawn at twice the size, scaled down): limit and
    // naturalWidth are in the scaled pixels, width and the font in the document's own.
    Q_PROPERTY(qreal scaling READ scaling WRITE setScaling NOTIFY scalingChanged)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    qreal limit() const { return m_limit; }
    void setLimit(qreal limit);
    // The widest paragraph's advance, at most limit.
    qreal naturalWidth() const { return m_naturalWidth; }
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    bool selecting() const { return m_selecting; }
    void setSelecting(bool selecting);
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    qreal scaling() const { return m_scaling; }
    void setScaling(qreal scaling);

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void fontChanged();
    void limitChanged();
    void naturalWidthChanged();
    void streamingChanged();
    void selectingChanged();
    void widthChanged();
    void scalingChanged();

private:
    void apply(const QString& previous);
    void measure(bool grown);
    // One paragraph's width on one unbounded line, in document pixels.
    qreal paragraphWidth(QStringView paragraph) const;
    void split();
    void merge();
    QObject* textControl() const;
    // Lets the view's text handler run once, if appends bypassed it.
    void catchUp();

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    QFont m_font;
    qreal m_limit = 0;
    qreal m_naturalWidth = 0;
    bool m_streaming = false;
    bool m_selecting = false;
    qreal m_width = 0;
    qreal m_scaling = 1;
    // The widest of the paragraphs before the last one, and where the last one starts.
    qreal m_widestFinished = 0;
    qsizetype m_lastParagraph = 0;
    // Where the separators of the splits are in the document, in order.
    std::vector<int> m_splits;
    bool m_viewTextBehind = false;
};

} // namespace vorlex
