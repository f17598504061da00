#pragma once

#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>

namespace vorlex {

// An image entry's picture, filling the item's square and cut to its rounded corners. The file
// is decoded at the size it is shown (twice the square, for dense screens), once per file.
class ClipboardThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius NOTIFY pathChanged)

public:
    explicit ClipboardThumbnail(QQuickItem* parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString& path);

    void paint(QPainter* painter) override;

    // The file decodes as an image; the picture is then cached for painting.
    static bool loads(const QString& path);
    // The cached picture, decoded with its shorter side at kSide; null when it does not load.
    static QImage picture(const QString& path);

    static constexpr int kSide = 60;

Q_SIGNALS:
    void pathChanged();

private:
    QString m_path;
    qreal m_cornerRadius = 5;
};

} // namespace vorlex
