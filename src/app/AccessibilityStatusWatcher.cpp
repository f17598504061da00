#include "app/AccessibilityStatusWatcher.h"

#include <QtDBus/QDBusConnection>

namespace vorlex {
namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kEnabled = QStringLiteral("IsEnabled");

} // namespace

AccessibilityStatusWatcher::AccessibilityStatusWatcher(QObject* parent) : QObject(parent)
{
    m_watching = QDBusConnection::sessionBus().connect(kBusService, kBusPath, kPropertiesInterface,
                                                       QStringLiteral("PropertiesChanged"), this,
                                                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

AccessibilityStatusWatcher::~AccessibilityStatusWatcher()
{
    if (m_watching)
        QDBusConnection::sessionBus().disconnect(kBusService, kBusPath, kPropertiesInterface,
                                                 QStringLiteral("PropertiesChanged"), this,
                                                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void AccessibilityStatusWatcher::propertiesChanged(const QString& interface, const QVariantMap& changedProperties,
                                                   const QStringList& invalidated)
{
    if (interface == kStatusInterface && (changedProperties.contains(kEnabled) || invalidated.contains(kEnabled)))
        Q_EMIT changed();
}

} // namespace vorlex
