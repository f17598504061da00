#pragma once

#include "runtime/VisionEncoder.h"

#include <QtGui/QImage>

#include <array>

namespace vorlex::runtime {

// The preprocessing that image encoders share: an image as RGB floats in [0, 255], resized
// with a bicubic filter (a = −0.5, widened by the scale when shrinking, so a smaller image
// averages what it drops rather than skipping it), then rescaled and normalised per channel.
class ImagePixels {
public:
    // Channels × height × width floats of image in [0, 255] (alpha left out), at size when one
    // is given: resampled while it is read, so a large image never exists as floats whole.
    static ImageTensor fromImage(const QImage& image, QSize size = {});
    static ImageTensor resize(const ImageTensor& image, int height, int width);
    // x · rescale, then (x − mean) / std per channel.
    static void normalise(ImageTensor& image, double rescale, const std::array<double, 3>& mean,
                          const std::array<double, 3>& std);
};

} // namespace vorlex::runtime
