#include "metrics/MakerHost.h"

#include "foundation/Log.h"
#include "foundation/SecureHost.h"
#include "foundation/SettingsStore.h"

namespace vorlex::MakerHost {

std::optional<QUrl> url(const SettingsStore& settings, const QString& setting, const QString& path)
{
    const QString text = settings.string(setting).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl base(text, QUrl::StrictMode);
    if (!base.isValid() || base.hasQuery() || base.hasFragment() || !isSecureOrLoopback(base)) {
        // The value itself stays out of the log: an address may carry a user name and password.
        logError(QStringLiteral("Sunucu ayarı kullanılamıyor (%1): yalnızca https ya da yerel bir http adresi olabilir.")
                     .arg(setting));
        return std::nullopt;
    }
    QString prefix = base.path(QUrl::FullyEncoded);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    base.setPath(prefix + path, QUrl::TolerantMode);
    return base;
}

} // namespace vorlex::MakerHost
