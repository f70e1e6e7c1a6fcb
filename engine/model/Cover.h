#pragma once

#include <QByteArray>
#include <optional>

// The book's cover image.
struct Cover
{
    // The encoded image file.
    QByteArray imageData;
    int pixelWidth = 0;
    int pixelHeight = 0;

    bool isSquare() const { return pixelWidth == pixelHeight; }

    // The bytes unchanged with the stored pixel size of their first image (an orientation flag is
    // not applied); no value when they are not a readable image of a positive size.
    static std::optional<Cover> fromImageData(const QByteArray &imageData);

    bool operator==(const Cover &) const = default;
};
