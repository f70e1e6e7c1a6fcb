#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Little-endian TIFF files built byte by byte, so that a test chooses exactly how the image is cut
// into strips or tiles and how each is stored.
namespace TiffBytes {

enum class Layout {
    // Strips of a few rows, stored as they are.
    strips,
    // The whole image in one strip, stored as it is.
    oneStrip,
    // The whole image in one strip, deflated.
    oneDeflatedStrip,
    // Tiles of 16 × 16 pixels, each deflated.
    deflatedTiles,
};

// `image` as 8-bit samples: grey (1), RGB (3) or RGBA with unassociated alpha (4). A valid
// `claimed` size is written in place of the image's own, the pixels staying the image's.
QByteArray encoded(const QImage &image, int samples, Layout layout, QSize claimed = QSize());

} // namespace TiffBytes
