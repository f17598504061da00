#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <vector>

namespace vorlex {

// The light Markdown of a task's result, read line by line into blocks: headings, bullets,
// numbered items, fenced code, paragraphs and dividers. Inline syntax inside a block's text is
// left for InlineMarkdown; code and markers stay verbatim.
class MarkdownBlocks {
public:
    struct MDBlock {
        enum class Kind { heading, bullet, numbered, code, paragraph, divider };

        // The block's position in the parsed list, from 0.
        int id = 0;
        Kind kind = Kind::paragraph;
        QString text;
        // A heading's number of "#" signs, 1 to 6.
        int level = 0;
        // A numbered item's number with its "." or ")".
        QString marker;

        bool operator==(const MDBlock&) const = default;
    };

    // Never fails; an empty or blank text gives no blocks.
    static std::vector<MDBlock> parse(const QString& text);

    // The line without Unicode space separators and tabs at either end.
    static QStringView trimmed(QStringView line);
};

} // namespace vorlex
