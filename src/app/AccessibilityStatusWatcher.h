#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

namespace vorlex {

// Tells when the desktop's accessibility support is switched on or off: the accessibility bus
// launcher announces its org.a11y.Status IsEnabled through PropertiesChanged on the session bus.
// That is the Linux desktop's notice that the accessibility permission changed. Main thread.
class AccessibilityStatusWatcher : public QObject {
    Q_OBJECT

public:
    explicit AccessibilityStatusWatcher(QObject* parent = nullptr);
    ~AccessibilityStatusWatcher() override;

    // Whether the session bus took the subscription.
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    bool m_watching = false;
};

} // namespace vorlex
