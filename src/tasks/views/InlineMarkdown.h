#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUrl>

namespace vorlex {

// The inline Markdown of a block's text as rich text for a read-only text view: backslash
// escapes, code spans, strong (** and __), emphasis (* and _, never inside a word for _),
// strikethrough (~~), links ([text](url) and <url>) and line feeds. Everything else, block
// syntax included, stays literal text, and a construct left open shows as typed.
class InlineMarkdown {
public:
    // Escaped rich text; only http, https and mailto targets become links.
    static QString richText(QStringView text);
    // The address of a link target that may be opened, else an empty URL.
    static QUrl linkTarget(QStringView target);
};

} // namespace vorlex
