#pragma once

#include "runtime/VisionEncoder.h"

#include <QtCore/QJsonArray>
#include <QtCore/QString>

#include <span>
#include <vector>

namespace vorlex::test {

// An image of smooth and edged parts in each channel, values in [0, 255].
runtime::ImageTensor testImage(int height, int width, int seed);
// The image as a reference script reads it ({"height", "width", "pixels"}), in the test's
// home under name; its path.
QString writeImage(const runtime::ImageTensor& image, const char* name);
// The numbers of a JSON array, or of an array of arrays, in order.
std::vector<double> flat(const QJsonArray& rows);
// The largest difference over the largest magnitude (at least 1) of expected.
double relativeError(std::span<const float> got, const std::vector<double>& expected);

} // namespace vorlex::test
