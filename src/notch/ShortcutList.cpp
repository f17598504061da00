/*
 * Builds the rows as plain values from the key map and the current language, keeps the last list
 * and converts it to variant maps for QML. The constructor and each language change both go
 * through refresh.
 */
#include "notch/ShortcutList.h"

#include "foundation/Localization.h"
#include "platform/keyboard/KeyCaps.h"

namespace vorlex {

ShortcutList::ShortcutList(KeyMap keys, QObject* parent) : QObject(parent), m_keys(keys)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &ShortcutList::refresh);
    refresh();
}

std::vector<ShortcutList::Row> ShortcutList::rows(const KeyMap& keys)
{
    // These caps carry text only; their symbol stays empty. The finish row's enter cap is the one
    // with a symbol.
    const auto cap = [&](KeyRole role) { return Cap{{}, KeyCaps::label(role, keys)}; };
    const Cap control = cap(KeyRole::control);
    const Cap option = cap(KeyRole::option);
    const Cap command = cap(KeyRole::command);
    const Cap fn = cap(KeyRole::fn);
    const Cap once = cap(KeyRole::once);
    const Cap twice = cap(KeyRole::twice);
    const Localization& texts = Localization::shared();
    const auto text = [&](const char* key) { return texts.string(QString::fromLatin1(key)); };
    // The handsFree text labels two rows with different caps, so a label does not identify a row.
    return {
        {text("notch.shortcuts.talk"), {control, option}},
        {text("notch.shortcuts.handsFree"), {control, option, once}},
        {text("notch.shortcuts.text"), {control, twice}},
        {text("notch.shortcuts.clipboard"), {command, twice, cap(KeyRole::v)}},
        {text("notch.shortcuts.dictate"), {fn, control}},
        {text("notch.shortcuts.handsFree"), {fn, control, once}},
        {text("notch.shortcuts.finish"), {{QStringLiteral("↵"), KeyCaps::label(KeyRole::enter, keys)}}},
        {text("notch.shortcuts.stop"), {cap(KeyRole::escape)}},
    };
}

QVariantList ShortcutList::rowsValue() const
{
    QVariantList rows;
    for (const Row& row : m_rows) {
        QVariantList caps;
        // QML reaches the values by these key strings, so renaming one changes what its delegates
        // must read.
        for (const Cap& cap : row.caps)
            caps.append(QVariantMap{{QStringLiteral("symbol"), cap.symbol}, {QStringLiteral("label"), cap.label}});
        rows.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("caps"), caps}});
    }
    return rows;
}

void ShortcutList::refresh()
{
    std::vector<Row> next = rows(m_keys);
    // The comparison covers labels and caps in order, so a language change that alters no text
    // emits nothing.
    if (next == m_rows)
        return;
    m_rows = std::move(next);
    Q_EMIT changed();
}

} // namespace vorlex
