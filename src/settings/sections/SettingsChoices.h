#pragma once

#include "foundation/OptionItem.h"
#include "settings/controls/SettingsChoice.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>

#include <vector>

namespace vorlex {

// An option label "title — detail" as a choice: the text before the first " — " is the title,
// the rest (later separators kept) the detail with its first letter upper-cased. A label
// without a separator has no detail; one that ends in it has an empty detail.
SettingsChoice<QString> makeSettingsChoice(const OptionItem& item);
std::vector<SettingsChoice<QString>> makeSettingsChoices(const QList<OptionItem>& items);

// The choices as the rows take them: [{value, title, detail}], detail only where there is one.
QVariantList choiceList(const QList<OptionItem>& options);
// One such choice of value, with the texts of titleKey and detailKey in the interface language.
QVariantMap choiceEntry(const QVariant& value, const char* titleKey, const char* detailKey = nullptr);

// What follows the first " — " of a label, as it stands; empty when nothing does.
QString optionDetail(const QString& label);

} // namespace vorlex
