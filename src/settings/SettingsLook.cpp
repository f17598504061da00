#include "settings/SettingsLook.h"

#include "foundation/Localization.h"
#include "settings/SettingsCategory.h"
#include "settings/controls/SettingsControlsLook.h"

namespace vorlex {

namespace {

std::optional<SettingsCategory> categoryAt(int index)
{
    if (index < 0 || index >= SettingsCategory::count)
        return std::nullopt;
    return SettingsCategory::allCases()[size_t(index)];
}

} // namespace

int SettingsLook::categoryCount() { return SettingsCategory::count; }

QColor SettingsLook::bannerFill()
{
    QColor tint = SettingsControlsLook::unsavedTint();
    tint.setAlphaF(0.12f);
    return tint;
}

QColor SettingsLook::bannerStroke()
{
    QColor tint = SettingsControlsLook::unsavedTint();
    tint.setAlphaF(0.35f);
    return tint;
}

QString SettingsLook::categorySymbol(int category)
{
    const auto found = categoryAt(category);
    return found ? found->symbol() : QString();
}

QString SettingsLook::categoryTitle(int category, const QString&)
{
    const auto found = categoryAt(category);
    return found ? Localization::shared().string(found->titleKey()) : QString();
}

QString SettingsLook::categorySummary(int category, const QString&)
{
    const auto found = categoryAt(category);
    return found ? Localization::shared().string(found->summaryKey()) : QString();
}

qreal SettingsLook::rowForeground(bool selected, bool hovered) { return selected ? 0.98 : hovered ? 0.8 : 0.55; }

qreal SettingsLook::rowFill(bool selected, bool hovered) { return selected ? 0.13 : hovered ? 0.06 : 0; }

QString SettingsLook::unsavedText(const QString&) { return Localization::shared().string(QStringLiteral("settings.unsaved")); }

} // namespace vorlex
