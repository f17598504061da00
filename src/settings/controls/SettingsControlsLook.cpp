#include "settings/controls/SettingsControlsLook.h"

#include "foundation/Graphemes.h"

#include <cmath>

namespace vorlex {

int SettingsControlsLook::fieldHeight(qreal font) { return int(std::ceil(font * 1.35)); }

QColor SettingsControlsLook::fieldFill(bool editing) { return QColor::fromRgbF(1, 1, 1, editing ? 0.1f : 0.05f); }

QColor SettingsControlsLook::fieldBorder(bool dirty, bool editing)
{
    if (dirty) {
        QColor tint = unsavedTint();
        tint.setAlphaF(editing ? 0.85f : 0.6f);
        return tint;
    }
    return QColor::fromRgbF(1, 1, 1, editing ? 0.3f : 0.11f);
}

QString SettingsControlsLook::limited(const QString& text, int limit)
{
    if (limit < 0)
        return text;
    return Graphemes::prefix(text, limit);
}

qreal SettingsControlsLook::orbHue(const QString& seed)
{
    uint64_t h = 0;
    for (const char32_t c : seed.toUcs4())
        h = (h * 31 + c) % 3600;
    return qreal(h) / 3600;
}

QColor SettingsControlsLook::orbTop(const QString& seed, bool isAutomatic)
{
    if (isAutomatic)
        return QColor::fromRgbF(1, 1, 1, 0.32f);
    return QColor::fromHsvF(float(orbHue(seed)), 0.55f, 0.95f);
}

QColor SettingsControlsLook::orbBottom(const QString& seed, bool isAutomatic)
{
    if (isAutomatic)
        return QColor::fromRgbF(1, 1, 1, 0.08f);
    const qreal hue = orbHue(seed) + 0.08;
    return QColor::fromHsvF(float(hue - std::floor(hue)), 0.06f, 1.0f);
}

} // namespace vorlex
