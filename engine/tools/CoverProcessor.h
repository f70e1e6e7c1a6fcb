#pragma once

#include "model/CoverProcessing.h"

#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <stop_token>

// Brings any cover image to the book's form: upright, square, never enlarged, opaque sRGB, JPEG.
// CPU-bound and synchronous; run it off the main thread.
namespace CoverProcessor {

// At most `largestSide` pixels a side. Throws ProcessingError, and CancellationError between its
// steps once `stop` is requested.
Result normalize(const QByteArray &imageData, int largestSide, std::stop_token stop = {});

// The opaque colour of the image's border in `colorSpace`, measured on a 16 × 16 rendering with
// premultiplied alpha; opaque white when the border is mostly transparent.
QColor backgroundColor(const QImage &image, const QColorSpace &colorSpace);

} // namespace CoverProcessor
