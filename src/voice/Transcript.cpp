#include "voice/Transcript.h"

namespace vorlex {

QString normalizeTranscript(const QString& text) { return text.simplified(); }

} // namespace vorlex
