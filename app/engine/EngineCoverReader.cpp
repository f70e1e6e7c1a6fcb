/*
 * Turns each outcome of reading a cover into a Picture: the bytes, a `rejection` for a
 * ProcessingError, or an `error` for another caught failure.
 */
#include "EngineCoverReader.h"

#include "engine/CoverFile.h"
#include "tools/CoverExtractor.h"
#include "tools/CoverProcessor.h"

AppEnvironment::Picture EngineCoverReader::embeddedPicture(const FFmpegTools &tools, const QUrl &audioFile,
                                                           std::stop_token stop)
{
    AppEnvironment::Picture picture;
    try {
        // Finding no cover is no failure: the picture is then returned as it was constructed.
        if (const std::optional<Cover> cover = CoverExtractor(tools).extractCover(audioFile, std::move(stop)))
            picture.imageData = cover->imageData;
    } catch (const CoverProcessor::ProcessingError &error) {
        picture.rejection = QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        // Handlers are tried in order, so this one must stay after the one for ProcessingError.
        picture.error = QString::fromUtf8(error.what());
    }
    return picture;
}

AppEnvironment::Picture EngineCoverReader::coverFile(const QString &path)
{
    AppEnvironment::Picture picture;
    try {
        // Only the two exception types below are caught; any other passes to the caller.
        picture.imageData = CoverFile::read(path);
    } catch (const CoverFile::ReadError &error) {
        picture.error = error.description();
    } catch (const CoverProcessor::ProcessingError &error) {
        picture.rejection = QString::fromUtf8(error.what());
    }
    return picture;
}
