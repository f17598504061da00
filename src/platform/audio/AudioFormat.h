#pragma once

#include <QtCore/QString>

namespace vorlex {

// The rate and channel count of a source's or stream's audio, and the source's name.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    QString device;
};

} // namespace vorlex
