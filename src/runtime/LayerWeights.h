#pragma once

#include "runtime/ModelConfig.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <string>
#include <vector>

namespace vorlex::runtime {

// Throws RuntimeError: "The tensor <name> <what>".
[[noreturn]] void badShape(const std::string& name, const std::string& what);
std::string shapeText(const TensorView& t);

// A linear layer's weight, dense or quantised; its layout is read off the tensors' shapes
// and must agree with the rows and columns the configuration implies.
WeightMatrix linearWeight(const WeightStore& store, const std::string& prefix, int rows, int cols);
// The count matrices of a tensor (and its scales and biases) with a leading axis of count,
// each viewing its slice of the mapping.
std::vector<WeightMatrix> stackedWeights(const WeightStore& store, const std::string& prefix, int count, int rows, int cols);

// The same, where the tensors decide each weight's quantisation and config.json's entry for
// the module (or its default) must name the same mode; RuntimeError otherwise.
WeightMatrix linearWeight(const WeightStore& store, const ModelConfig& config, const std::string& prefix, int rows, int cols);
std::vector<WeightMatrix> stackedWeights(const WeightStore& store, const ModelConfig& config, int count,
                                         const std::string& prefix, int rows, int cols);
// Rows [first, first + count) of w, viewing the same storage.
WeightMatrix weightRows(const WeightMatrix& w, int first, int count);

// A float vector of size values (a norm's weight, a bias), as float32.
std::vector<float> normWeight(const WeightStore& store, const std::string& name, int size);
// A float tensor of exactly that shape, as float32 in row-major order.
std::vector<float> floatTensor(const WeightStore& store, const std::string& name, const std::vector<int64_t>& shape);

} // namespace vorlex::runtime
