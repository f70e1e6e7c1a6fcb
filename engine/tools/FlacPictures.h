#pragma once

#include "tools/CoverlessPlan.h"

class InPlaceFile;

// The picture blocks of a FLAC stream's metadata, each at most 16 MiB but as many as the stream
// holds. A copy makes each a padding block, which ffmpeg skips.
namespace FlacPictures {

// The pictures of the stream whose "fLaC" marker is at `offset`; nothing when none is there. Errors
// of the file pass through.
CoverlessPlan plan(const InPlaceFile &file, qint64 offset);

} // namespace FlacPictures
