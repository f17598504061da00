#pragma once

#include <span>

namespace vorlex {

// The input level a meter shows for a block of float samples (one channel), from 0 to 1 on a
// decibel scale: −50 dBFS and below read 0, full scale reads 1, an rms of 0.1 reads 0.6.
float audioLevel(std::span<const float> samples);

} // namespace vorlex
