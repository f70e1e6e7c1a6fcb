#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// How the first image of a TIFF file is cut into strips or tiles, read from its header and first
// directory. libtiff decodes a whole strip or tile at a time where it cannot go row by row, so the
// largest one is what a decoder holds beside the image it fills.
struct TiffLayout
{
    int width = 0;
    int height = 0;
    // Over all samples of a pixel.
    int bitsPerPixel = 0;
    bool tiled = false;
    // Of the largest strip or tile once decoded, as libtiff holds it.
    qint64 largestDecodedChunk = 0;
    // Of the largest strip or tile as stored, no more than the file holds.
    qint64 largestStoredChunk = 0;

    // True when `data` starts as a TIFF file does (either byte order, classic or BigTIFF).
    static bool isTiff(const QByteArray &data);
    // No value when `data` is no classic TIFF or its first directory is cut short or lacks a size.
    static std::optional<TiffLayout> read(const QByteArray &data);

    bool operator==(const TiffLayout &) const = default;
};
