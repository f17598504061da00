/*
 * Counts and cuts text by grapheme cluster, using an ICU character break iterator opened afresh
 * for each call. ICU's boundaries are UTF-16 offsets, the same units QString indexes by, so they
 * go straight into left, mid and right. If the iterator cannot be opened, each function falls back
 * to counting code units.
 */
#include "foundation/Graphemes.h"

#include <unicode/ubrk.h>

#include <memory>

namespace vorlex::Graphemes {
namespace {

struct IteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using Iterator = std::unique_ptr<UBreakIterator, IteratorCloser>;

// The iterator reads the text's own buffer rather than a copy, so text must stay alive and
// unchanged while it is in use.
Iterator open(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    Iterator iterator(ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()),
                                int32_t(text.size()), &status));
    if (U_FAILURE(status))
        return nullptr;
    return iterator;
}

} // namespace

qsizetype count(const QString& text)
{
    // Below U+0300 there are no combining marks, joiners, surrogates or jamo: each code unit is
    // a character of its own but for CR LF, which is one. A long editor's counter counts its
    // text at every key, and a break iterator is costly to open.
    qsizetype pairs = 0;
    bool plain = true;
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        plain = unit < 0x300;
        // CR LF counts once: "a\r\nb" has four units and one pair, which gives 3.
        pairs += unit == u'\n' && i > 0 && text.at(i - 1) == u'\r' ? 1 : 0;
    }
    if (plain)
        return text.size() - pairs;
    Iterator iterator = open(text);
    if (!iterator)
        return text.size();
    qsizetype clusters = 0;
    while (ubrk_next(iterator.get()) != UBRK_DONE)
        ++clusters;
    return clusters;
}

QString prefix(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    Iterator iterator = open(text);
    if (!iterator)
        return text.left(n);
    int32_t end = 0;
    for (qsizetype taken = 0; taken < n; ++taken) {
        const int32_t next = ubrk_next(iterator.get());
        if (next == UBRK_DONE)
            return text;
        // For "e", U+0301, "x" and n = 1, the first boundary is 2, so the mark stays with its
        // letter.
        end = next;
    }
    return text.left(end);
}

QString suffix(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    Iterator iterator = open(text);
    if (!iterator)
        return text.right(n);
    // Moves to the end of the text, from where each step back takes in one more cluster.
    int32_t start = ubrk_last(iterator.get());
    for (qsizetype taken = 0; taken < n; ++taken) {
        const int32_t previous = ubrk_previous(iterator.get());
        if (previous == UBRK_DONE)
            return text;
        start = previous;
    }
    return text.mid(start);
}

QStringList split(const QString& text)
{
    Iterator iterator = open(text);
    if (!iterator)
        return QStringList(text.begin(), text.end());
    QStringList clusters;
    int32_t start = 0;
    // Each boundary ends one cluster and starts the next; empty text has none and gives an empty
    // list.
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

} // namespace vorlex::Graphemes
