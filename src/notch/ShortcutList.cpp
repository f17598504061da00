#include "notch/ShortcutList.h"

#include "foundation/Localization.h"

namespace vorlex {

ShortcutList::ShortcutList(KeyMap keys, QObject* parent) : QObject(parent), m_keys(keys)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &ShortcutList::refresh);
    refresh();
}

std::vector<ShortcutList::Row> ShortcutList::rows(const KeyMap& keys)
{
    // Control and Option are the left Ctrl and Alt, and the right ones too while they are not
    // given to Command or Fn. PC keys carry no glyphs but Enter's.
    const Cap control{{}, keys.modifierOf(KeyMap::keycodeOf(KeyMap::Key::rightControl)) == KeyMap::control
                              ? QStringLiteral("Ctrl")
                              : QStringLiteral("Left Ctrl")};
    const Cap option{{}, keys.modifierOf(KeyMap::keycodeOf(KeyMap::Key::rightAlt)) == KeyMap::option
                             ? QStringLiteral("Alt")
                             : QStringLiteral("Left Alt")};
    const Cap command{{}, KeyMap::labelOf(keys.commandKey())};
    const Cap fn{{}, KeyMap::labelOf(keys.fnKey())};
    const Cap once{{}, QStringLiteral("1×")};
    const Cap twice{{}, QStringLiteral("2×")};
    const Localization& texts = Localization::shared();
    const auto text = [&](const char* key) { return texts.string(QString::fromLatin1(key)); };
    return {
        {text("notch.shortcuts.talk"), {control, option}},
        {text("notch.shortcuts.handsFree"), {control, option, once}},
        {text("notch.shortcuts.text"), {control, twice}},
        {text("notch.shortcuts.clipboard"), {command, twice, {{}, QStringLiteral("V")}}},
        {text("notch.shortcuts.dictate"), {fn, control}},
        {text("notch.shortcuts.handsFree"), {fn, control, once}},
        {text("notch.shortcuts.finish"), {{QStringLiteral("↵"), QStringLiteral("Enter")}}},
        {text("notch.shortcuts.stop"), {{{}, QStringLiteral("Esc")}}},
    };
}

QVariantList ShortcutList::rowsValue() const
{
    QVariantList rows;
    for (const Row& row : m_rows) {
        QVariantList caps;
        for (const Cap& cap : row.caps)
            caps.append(QVariantMap{{QStringLiteral("symbol"), cap.symbol}, {QStringLiteral("label"), cap.label}});
        rows.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("caps"), caps}});
    }
    return rows;
}

void ShortcutList::refresh()
{
    std::vector<Row> next = rows(m_keys);
    if (next == m_rows)
        return;
    m_rows = std::move(next);
    Q_EMIT changed();
}

} // namespace vorlex
