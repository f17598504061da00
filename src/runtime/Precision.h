#pragma once

namespace vorlex::runtime {

// How a model computes. Exact: x enters the quantised products as floats (or as 24-bit
// integers per group, which are as exact), and the cache holds float32 rows. Fast: x enters
// them as 16-bit integers per group and the cache holds bf16 rows; no further from float64
// than the bf16 arithmetic of the framework the checkpoints come from, and it reads fewer
// bytes and runs fewer instructions a weight.
enum class Precision { Exact, Fast };

} // namespace vorlex::runtime
