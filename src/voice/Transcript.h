#pragma once

#include <QtCore/QString>

namespace vorlex {

// A recogniser's text as the user gets it: every run of white space (line breaks too) one
// blank, nothing around it.
QString normalizeTranscript(const QString& text);

} // namespace vorlex
