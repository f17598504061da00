#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace vorlex::Graphemes {

// User-perceived characters (extended grapheme clusters, by ICU): an emoji sequence, a flag or
// a letter with its combining marks counts as one. Every character limit of the program counts
// these; Qt's own boundary finder splits some sequences (a flag after a joined emoji).

qsizetype count(const QString& text);
// The first n user-perceived characters; the whole text when it has no more.
QString prefix(const QString& text, qsizetype n);
// The last n user-perceived characters; the whole text when it has no more.
QString suffix(const QString& text, qsizetype n);
// The text cut into its user-perceived characters, in order.
QStringList split(const QString& text);

} // namespace vorlex::Graphemes
