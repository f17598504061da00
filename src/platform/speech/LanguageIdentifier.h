#pragma once

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The language a text is written in, from CLD2's statistics over its letters. Safe from any
// thread: CLD2 keeps only constant tables.
class LanguageIdentifier {
public:
    struct Hypothesis {
        QString language; // a BCP 47 code: "de", "pt", "zh-Hant"
        // The top language's share of the text (0 to 1) when CLD2 calls the result reliable,
        // else 0.
        double confidence = 0;

        bool operator==(const Hypothesis&) const = default;
    };

    // Longer texts are judged by their start: a reply's language shows in its first lines.
    static constexpr qsizetype maxTextBytes = 16384;

    // The dominant language of text, or none when CLD2 finds none.
    static std::optional<Hypothesis> dominantLanguage(const QString& text);
};

} // namespace vorlex
