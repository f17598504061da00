#pragma once

#include <QtCore/QString>

namespace vorlex {

// One installed system voice, as the synthesizer lists it.
struct SpeechVoice {
    enum class Quality { standard, enhanced, premium };
    enum class Gender { unspecified, male, female };

    // What the synthesizer selects the voice by: "gmw/en-US".
    QString identifier;
    QString name;
    // The voice's language as the synthesizer writes it: "en-us".
    QString language;
    Quality quality = Quality::standard;
    Gender gender = Gender::unspecified;
    bool novelty = false;

    bool operator==(const SpeechVoice&) const = default;
};

} // namespace vorlex
