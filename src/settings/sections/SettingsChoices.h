#pragma once

#include "foundation/OptionItem.h"
#include "settings/controls/SettingsChoice.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <vector>

namespace vorlex {

// An option label "title — detail" as a choice: the text before the first " — " is the title,
// the rest (later separators kept) the detail with its first letter upper-cased. A label
// without a separator has no detail; one that ends in it has an empty detail.
SettingsChoice<QString> makeSettingsChoice(const OptionItem& item);
std::vector<SettingsChoice<QString>> makeSettingsChoices(const QList<OptionItem>& items);
// A choice as the QML lists take it: value, title and, when it has one, detail.
QVariantMap choiceVariant(const SettingsChoice<QString>& choice);
QVariantList choiceVariants(const QList<OptionItem>& items);

// One such choice of value, with the texts of titleKey and detailKey in the interface language.
QVariantMap choiceEntry(const QVariant& value, const char* titleKey, const char* detailKey = nullptr);

// What follows the first " — " of a label, as it stands; empty when nothing does.
QString optionDetail(const QString& label);

} // namespace vorlex
