#pragma once

#include "state/AppEnvironment.h"

// A cover's bytes as the engine reads them: an audio file's picture through ffmpeg, a cover file
// through CoverFile.
class EngineCoverReader : public AppEnvironment::CoverReader
{
public:
    AppEnvironment::Picture embeddedPicture(const FFmpegTools &tools, const QUrl &audioFile,
                                            std::stop_token stop) override;
    AppEnvironment::Picture coverFile(const QString &path) override;
};
