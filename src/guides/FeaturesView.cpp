#include "guides/FeaturesView.h"

#include "guides/FeatureCatalog.h"
#include "platform/keyboard/KeyMap.h"
#include "state/AppState.h"

#include <algorithm>

namespace vorlex {

namespace {

QVariantList sectionValues(const std::vector<FeatureSection>& sections)
{
    QVariantList values;
    for (const FeatureSection& section : sections)
        values.append(QVariantMap{{QStringLiteral("id"), section.id},
                                  {QStringLiteral("icon"), section.icon},
                                  {QStringLiteral("titleKey"), section.titleKey()},
                                  {QStringLiteral("summaryKey"), section.summaryKey()}});
    return values;
}

const FeatureSection* sectionWith(const QString& id)
{
    for (const auto* catalogue : {&FeatureSection::core(), &FeatureSection::extra()}) {
        const auto found = std::find_if(catalogue->begin(), catalogue->end(),
                                        [&](const FeatureSection& section) { return section.id == id; });
        if (found != catalogue->end())
            return &*found;
    }
    return nullptr;
}

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

} // namespace

FeaturesView::FeaturesView(AppState& state, const SettingsStore& settings, QObject* parent)
    : QObject(parent), m_state(state), m_settings(settings)
{
    connect(&m_state, &AppState::featuresExpandedChanged, this, &FeaturesView::expandedChanged);
}

QVariantList FeaturesView::coreSections() { return sectionValues(FeatureSection::core()); }
QVariantList FeaturesView::extraSections() { return sectionValues(FeatureSection::extra()); }
QStringList FeaturesView::expanded() const { return m_state.featuresExpanded(); }

void FeaturesView::toggle(const QString& sectionID)
{
    if (!sectionWith(sectionID))
        return;
    QStringList open = m_state.featuresExpanded();
    if (!open.removeAll(sectionID))
        open.append(sectionID);
    m_state.setFeaturesExpanded(open);
}

QVariantList FeaturesView::items(const QString& sectionID) const
{
    const FeatureSection* section = sectionWith(sectionID);
    if (!section)
        return {};
    const KeyMap keys = KeyMap::fromSettings(m_settings);
    QVariantList values;
    for (const FeatureItem& item : section->items) {
        QStringList caps;
        for (KeyRole role : item.keys)
            caps.append(KeyCaps::label(role, keys));
        values.append(QVariantMap{{QStringLiteral("id"), item.id},
                                  {QStringLiteral("titleKey"), item.titleKey()},
                                  {QStringLiteral("bodyKey"), item.bodyKey()},
                                  {QStringLiteral("caps"), caps}});
    }
    return values;
}

QColor FeaturesView::cardFill(bool bright) { return white(bright ? 0.07 : 0.05); }
QColor FeaturesView::cardBorder(bool bright) { return white(bright ? 0.14 : 0.08); }
QColor FeaturesView::badgeFill(bool bright) { return white(bright ? 0.15 : 0.09); }

} // namespace vorlex
