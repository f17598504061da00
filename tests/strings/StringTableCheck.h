#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex::test {

// Checks the string tables of a folder (en.json, <code>.json of the other interface languages,
// kept.json) for what the program relies on: the keys of English in its order, the plural
// categories the language has, the placeholders and separators of each English text, texts that
// are translated, and glyphs an installed font draws. Each failure reads
// "<language>: <key>: <what is wrong>".
class StringTableCheck {
public:
    static QStringList failures(const QString& folder);
    // Only the glyph check: every character of every table is drawn by some installed font.
    static QStringList missingGlyphs(const QString& folder);
};

} // namespace vorlex::test
