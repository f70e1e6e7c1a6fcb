/*
 * Turns encoded image bytes into a cover, or gives no value when ImageSource cannot open them.
 */
#include "Cover.h"

#include "base/ImageSource.h"

std::optional<Cover> Cover::fromImageData(const QByteArray &imageData)
{
    const std::optional<ImageSource> source = ImageSource::open(imageData);
    if (!source)
        return std::nullopt;
    return Cover{imageData, source->storedSize().width(), source->storedSize().height()};
}
