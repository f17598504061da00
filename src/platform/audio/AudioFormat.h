#pragma once

namespace vorlex {

// The rate and channel count of a source's or stream's audio.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
};

} // namespace vorlex
