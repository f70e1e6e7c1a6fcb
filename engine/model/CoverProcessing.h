#pragma once

#include "model/Cover.h"

#include <exception>

// What bringing a cover to the book's form gives and throws, apart from the work itself.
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

} // namespace CoverProcessor
