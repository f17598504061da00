#pragma once

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The one hover tip of the island's permission chips. A chip under the pointer reports its tip
// (in the island root's coordinates) and withdraws it when the pointer leaves; the last report
// wins, and the root draws one bubble from what is here.
class PermissionTipHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool present READ present NOTIFY tipChanged)
    Q_PROPERTY(QString tipID READ tipID NOTIFY tipChanged)
    Q_PROPERTY(QString text READ text NOTIFY tipChanged)
    Q_PROPERTY(bool granted READ granted NOTIFY tipChanged)
    Q_PROPERTY(QRectF target READ target NOTIFY tipChanged)

public:
    using QObject::QObject;

    bool present() const { return !m_id.isEmpty(); }
    QString tipID() const { return m_id; }
    QString text() const { return m_text; }
    bool granted() const { return m_granted; }
    QRectF target() const { return m_target; }

    // A chip's hover changed: under the pointer it reports its tip (id is the chip's label),
    // and when the pointer leaves it withdraws it, if it is still its own tip that shows.
    Q_INVOKABLE void follow(const QString& id, bool hovering, const QString& text, bool granted, const QRectF& target);
    void report(const QString& id, const QString& text, bool granted, const QRectF& target);
    void withdraw(const QString& id);

Q_SIGNALS:
    void tipChanged();

private:
    QString m_id;
    QString m_text;
    bool m_granted = false;
    QRectF m_target;
};

} // namespace vorlex
