#pragma once

#include "platform/keyboard/KeyCaps.h"

#include <QtCore/QString>

#include <vector>

namespace vorlex {

// One feature of the features page; its id is the stem of its two text keys.
struct FeatureItem {
    QString id;
    // The keys that start it, left to right; most features have none.
    std::vector<KeyRole> keys;

    QString titleKey() const { return QStringLiteral("features.item.") + id + QStringLiteral(".title"); }
    QString bodyKey() const { return QStringLiteral("features.item.") + id + QStringLiteral(".body"); }
};

// One section card: an area of the assistant with its icon (a symbol name) and features.
struct FeatureSection {
    QString id;
    QString icon;
    std::vector<FeatureItem> items;

    QString titleKey() const { return QStringLiteral("features.") + id + QStringLiteral(".title"); }
    QString summaryKey() const { return QStringLiteral("features.") + id + QStringLiteral(".summary"); }

    // The two fixed catalogues, built once and shared: what everyone uses, then the rest.
    static const std::vector<FeatureSection>& core();
    static const std::vector<FeatureSection>& extra();
};

} // namespace vorlex
