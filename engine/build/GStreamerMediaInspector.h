#pragma once

#include "MediaInspector.h"

// The media framework of this platform: GStreamer's discoverer says whether the file plays and
// whether its tags carry a picture. GStreamer reports no chapters for MPEG-4, so the chapter
// tracks come from our own reader of the file's chapter track.
class GStreamerMediaInspector : public MediaInspector
{
public:
    static constexpr int timeoutSeconds = 30;

    // A triggered stop token ends the wait for the discovery at once; the discovery is told to quit
    // and shuts down on its own thread.
    Inspection inspect(const QUrl &fileURL, std::stop_token stop) const override;
};
