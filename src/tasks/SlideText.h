#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace vorlex::SlideText {

// The text runs (<a:t>) of one slide's XML, in UTF-8 and a line each, appended to out. One pass
// over the bytes with no tree and no UTF-16 copy: a 200-slide deck is read in about the time
// its archive takes to inflate. Entities and character references are decoded, CDATA kept,
// comments, processing instructions and the document type skipped, line ends normalised.
// False for XML that is not well formed in what the pass sees (an unclosed or mismatched
// element, an unknown entity, an unterminated markup).
bool runs(QByteArrayView xml, QByteArray& out);

} // namespace vorlex::SlideText
