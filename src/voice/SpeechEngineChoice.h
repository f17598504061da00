#pragma once

#include <QtCore/QString>

namespace vorlex {

// The values of the "speechEngine" setting, in their order.
enum class SpeechEngineChoice { automatic, analyzer, classic, cloud };

// The engine the stored "speechEngine" value asks for: its exact raw value ("automatic",
// "analyzer", "classic", "cloud"), else automatic. Cloud needs an OpenAI key in the Keychain,
// read afresh on every call; without one it reads as automatic.
SpeechEngineChoice engineChoice(const QString& value);

} // namespace vorlex
