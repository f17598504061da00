#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickTextDocument>

namespace vorlex {

// Keeps a text view's document equal to `text`, appending only what was added when the new
// text continues the old one, as a streamed reply does on every delta. Setting the whole text
// instead would lay out and redraw all of it on every delta; appending touches only the last
// paragraph. It also gives the text's width on one line per paragraph, up to `limit`, so a
// bubble can hug a short text without asking the view for its implicit width, which lays the
// whole document out again unwrapped.
class StreamedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(qreal limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(qreal naturalWidth READ naturalWidth NOTIFY naturalWidthChanged)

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

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void fontChanged();
    void limitChanged();
    void naturalWidthChanged();

private:
    void apply(const QString& previous);
    void measure(bool grown);

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    QFont m_font;
    qreal m_limit = 0;
    qreal m_naturalWidth = 0;
};

} // namespace vorlex
