/*
 * Turns option labels and translated texts into the value, title and detail entries that the QML
 * lists show. A label is split once at its first separator into a SettingsChoice, which
 * choiceVariant() then turns into a map; choiceEntry() skips the splitting and looks up title and
 * detail under separate keys.
 */
#include "settings/sections/SettingsChoices.h"

#include "foundation/Localization.h"

namespace vorlex {

namespace {

// The spaces belong to the separator, so a dash inside a word or a plain hyphen does not split a
// label.
const QString kSeparator = QStringLiteral(" \u2014 ");

} // namespace

QString optionDetail(const QString& label)
{
    const qsizetype at = label.indexOf(kSeparator);
    return at < 0 ? QString() : label.mid(at + kSeparator.size());
}

SettingsChoice<QString> makeSettingsChoice(const OptionItem& item)
{
    const qsizetype at = item.label.indexOf(kSeparator);
    if (at < 0)
        return {item.id, item.label, std::nullopt};
    // For "Fast — quiet" the separator starts at 4 and is 3 long, so the detail is taken from 7
    // and becomes "Quiet".
    QString detail = item.label.mid(at + kSeparator.size());
    // A label that ends in the separator leaves an empty detail, which has no first character to
    // change.
    if (!detail.isEmpty())
        detail[0] = detail[0].toUpper();
    return {item.id, item.label.left(at), detail};
}

std::vector<SettingsChoice<QString>> makeSettingsChoices(const QList<OptionItem>& items)
{
    std::vector<SettingsChoice<QString>> choices;
    choices.reserve(size_t(items.size()));
    for (const OptionItem& item : items)
        choices.push_back(makeSettingsChoice(item));
    return choices;
}

QVariantMap choiceVariant(const SettingsChoice<QString>& choice)
{
    QVariantMap entry{{QStringLiteral("value"), choice.value}, {QStringLiteral("title"), choice.title}};
    // The key is left out when there is no detail, but an empty detail is still inserted, so QML
    // can tell the two apart.
    if (choice.detail)
        entry.insert(QStringLiteral("detail"), *choice.detail);
    return entry;
}

QVariantList choiceVariants(const QList<OptionItem>& items)
{
    QVariantList list;
    for (const SettingsChoice<QString>& choice : makeSettingsChoices(items))
        list.append(choiceVariant(choice));
    return list;
}

QVariantMap choiceEntry(const QVariant& value, const char* titleKey, const char* detailKey)
{
    const Localization& texts = Localization::shared();
    QVariantMap entry{{QStringLiteral("value"), value}, {QStringLiteral("title"), texts.string(QString::fromLatin1(titleKey))}};
    if (detailKey)
        entry.insert(QStringLiteral("detail"), texts.string(QString::fromLatin1(detailKey)));
    return entry;
}

} // namespace vorlex
