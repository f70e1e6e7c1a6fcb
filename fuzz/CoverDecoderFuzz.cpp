// The cover path over any bytes: the decoders behind ImageSource, then CoverProcessor's normalising. An
// image is either refused with a processing error or becomes a square JPEG no larger than asked, which
// normalises again to itself unchanged in size.
//
// Images that claim more than a few megapixels are left alone so that every input stays quick; the
// decoders' own allocation limit is exercised by the tests.
#include "FuzzSupport.h"

#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"

using FuzzSupport::check;

namespace {

constexpr qint64 largestPixelCount = 4'000'000;
constexpr int side = 96;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const std::optional<ImageSource> source = ImageSource::open(input);
    if (source) {
        const QSize stored = source->storedSize();
        check(stored.width() > 0 && stored.height() > 0, "an opened image has a size");
        if (qint64(stored.width()) * stored.height() > largestPixelCount)
            return 0;
    }

    CoverProcessor::Result result;
    try {
        result = CoverProcessor::normalize(input, side);
    } catch (const CoverProcessor::ProcessingError &) {
        return 0;
    }
    check(source.has_value(), "only an image that opens is normalised");
    const int produced = result.cover.pixelWidth;
    check(produced > 0 && produced <= side && result.cover.pixelHeight == produced, "a cover is a square within the side asked");
    check(produced <= std::max(result.originalWidth, result.originalHeight), "a cover is never enlarged");

    const std::optional<ImageSource> cover = ImageSource::open(result.cover.imageData);
    check(cover && cover->storedSize() == QSize(produced, produced), "the cover's JPEG holds its stated size");
    const CoverProcessor::Result again = CoverProcessor::normalize(result.cover.imageData, side);
    check(again.adjustment == CoverProcessor::Adjustment::none && again.cover.pixelWidth == produced,
          "a normalised cover normalises to its own size");
    return 0;
}
