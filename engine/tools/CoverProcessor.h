#pragma once

#include "model/Cover.h"

#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <exception>
#include <stop_token>

// Brings any cover image to the book's form: upright, square, never enlarged, opaque sRGB, JPEG.
// CPU-bound and synchronous; run it off the main thread.
namespace CoverProcessor {

// The side the application asks for.
inline constexpr int maxSide = 1400;
// Up to this relative difference of the sides an image is cropped rather than letterboxed.
inline constexpr double cropTolerance = 0.03;

enum class Adjustment {
    none,        // already square
    cropped,     // centre-cropped to a square
    letterboxed, // fitted whole, bars added
};

struct Result
{
    // JPEG bytes; pixelWidth == pixelHeight == the output side.
    Cover cover;
    // The upright size of the decoded image, before any adjustment.
    int originalWidth = 0;
    int originalHeight = 0;
    Adjustment adjustment = Adjustment::none;

    bool operator==(const Result &) const = default;
};

class ProcessingError : public std::exception
{
public:
    enum class Kind { unreadableImage, encodingFailed };

    explicit ProcessingError(Kind kind) : m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const ProcessingError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// At most `largestSide` pixels a side. Throws ProcessingError, and CancellationError between its
// steps once `stop` is requested.
Result normalize(const QByteArray &imageData, int largestSide, std::stop_token stop = {});

// The opaque colour of the image's border in `colorSpace`, measured on a 16 × 16 rendering with
// premultiplied alpha; opaque white when the border is mostly transparent.
QColor backgroundColor(const QImage &image, const QColorSpace &colorSpace);

} // namespace CoverProcessor
