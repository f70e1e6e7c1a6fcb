#pragma once

#include <QByteArray>

// The book's cover image.
struct Cover
{
    // The encoded image file.
    QByteArray imageData;
    int pixelWidth = 0;
    int pixelHeight = 0;

    bool isSquare() const { return pixelWidth == pixelHeight; }

    bool operator==(const Cover &) const = default;
};
