#pragma once

#include "foundation/OptionItem.h"
#include "settings/controls/SettingsChoice.h"

#include <QtCore/QList>

#include <vector>

namespace vorlex {

// An option label "title — detail" as a choice: the text before the first " — " is the title,
// the rest (later separators kept) the detail with its first letter upper-cased. A label
// without a separator has no detail; one that ends in it has an empty detail.
SettingsChoice<QString> makeSettingsChoice(const OptionItem& item);
std::vector<SettingsChoice<QString>> makeSettingsChoices(const QList<OptionItem>& items);

// What follows the first " — " of a label, as it stands; empty when nothing does.
QString optionDetail(const QString& label);

} // namespace vorlex
