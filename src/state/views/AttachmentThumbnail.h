#pragma once

#include "records/ChatAttachment.h"

#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>

namespace vorlex {

// The picture of one attached file, loaded through AttachmentThumbnails whenever the
// attachment changes. `fill` crops it to the item's square (the chips); otherwise it is fitted
// within `maxWidth` × `maxHeight` and sizes the item (the bubbles' previews). Until a picture
// arrives the item is empty; `loadFinished` then tells the view to show the file row.
class AttachmentThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString attachmentID READ attachmentID WRITE setAttachmentID NOTIFY attachmentChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY attachmentChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY attachmentChanged)
    Q_PROPERTY(qreal side READ side WRITE setSide NOTIFY attachmentChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(qreal maxWidth MEMBER m_maxWidth NOTIFY fillChanged)
    Q_PROPERTY(qreal maxHeight MEMBER m_maxHeight NOTIFY fillChanged)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius NOTIFY fillChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY loaded)
    Q_PROPERTY(bool loadFinished READ loadFinished NOTIFY loaded)
    // No picture, and none coming: a file that is not an image, or a finished load that found none.
    Q_PROPERTY(bool showsFileRow READ showsFileRow NOTIFY loaded)
    Q_PROPERTY(QString kindSymbol READ kindSymbol NOTIFY attachmentChanged)
    Q_PROPERTY(bool isImage READ isImage NOTIFY attachmentChanged)
    Q_PROPERTY(qreal fileRowWidth READ fileRowWidth WRITE setFileRowWidth NOTIFY loaded)
    Q_PROPERTY(QSizeF previewSize READ previewSize NOTIFY loaded)

public:
    explicit AttachmentThumbnail(QQuickItem* parent = nullptr);

    QString attachmentID() const;
    void setAttachmentID(const QString& id);
    QString fileName() const { return m_attachment.fileName; }
    void setFileName(const QString& name);
    QString path() const { return m_attachment.path; }
    void setPath(const QString& path);
    qreal side() const { return m_side; }
    void setSide(qreal side);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    bool hasImage() const { return !m_image.isNull(); }
    bool loadFinished() const { return m_loadFinished; }
    bool showsFileRow() const { return !hasImage() && (m_loadFinished || !isImage()); }
    QString kindSymbol() const;
    bool isImage() const { return m_attachment.kind() == ChatAttachment::Kind::image; }

    // A bubble preview's size: the fitted picture; the file row (fileRowWidth) once it is clear
    // there is none; until then an empty 60 × 20 placeholder.
    QSizeF previewSize() const;
    qreal fileRowWidth() const { return m_fileRowWidth; }
    void setFileRowWidth(qreal width);
    // Opens the file in its default application; nothing when it is gone.
    Q_INVOKABLE void open() const;

    void paint(QPainter* painter) override;
    void componentComplete() override;

Q_SIGNALS:
    void attachmentChanged();
    void fillChanged();
    void loaded();

private:
    void reload();
    void updateImplicitSize();

    ChatAttachment m_attachment;
    qreal m_side = 22;
    bool m_fill = true;
    qreal m_maxWidth = 190;
    qreal m_maxHeight = 130;
    qreal m_cornerRadius = 5;
    QImage m_image;
    bool m_loadFinished = false;
    qreal m_fileRowWidth = 0;
    // Tells a finished load whether it is still the one this item waits for (a decode already
    // under way is not stopped; it fills the cache).
    quint64 m_generation = 0;
};

} // namespace vorlex
