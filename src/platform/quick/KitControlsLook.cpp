#include "platform/quick/KitControlsLook.h"

#include <QtGui/QDesktopServices>

#include <algorithm>
#include <cmath>

namespace vorlex {

QColor KitControlsLook::buttonFill(const QColor& tint, bool hovered, bool pressed)
{
    if (tint.isValid()) {
        QColor face = tint;
        face.setAlphaF(pressed ? 1.0f : hovered ? 0.95f : 0.85f);
        return face;
    }
    return QColor::fromRgbF(1, 1, 1, pressed ? 0.26f : hovered ? 0.2f : 0.14f);
}

QColor KitControlsLook::buttonTitle(const QColor& tint, bool destructive)
{
    if (tint.isValid())
        return QColor::fromRgbF(0, 0, 0, 0.85f);
    if (destructive)
        return QColor::fromRgb(255, 105, 97);
    return QColor::fromRgbF(1, 1, 1, 0.92f);
}

int KitControlsLook::optionIndex(const QVariantList& options, const QVariant& value)
{
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].toMap().value(QStringLiteral("value")) == value)
            return int(i);
    return -1;
}

QString KitControlsLook::optionTitle(const QVariantList& options, const QVariant& value)
{
    const int index = optionIndex(options, value);
    return index < 0 ? QString() : options[index].toMap().value(QStringLiteral("title")).toString();
}

qreal KitControlsLook::progressFraction(qreal value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, qreal(0), qreal(1));
}

qreal KitControlsLook::spokeOpacity(int index, int step)
{
    const int behind = ((step - index) % spokes() + spokes()) % spokes();
    return 1.0 - 0.75 * behind / (spokes() - 1);
}

bool KitControlsLook::isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"))
           && (scheme == QLatin1String("mailto") || !url.host().isEmpty());
}

bool KitControlsLook::openLink(const QUrl& url) { return isOpenable(url) && QDesktopServices::openUrl(url); }

} // namespace vorlex
