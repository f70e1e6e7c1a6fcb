#pragma once

#include "tools/CoverlessPlan.h"

class InPlaceFile;

// The cover pictures of an MPEG-4 file: the "covr" items of its item lists, wherever ffmpeg reads
// one (under the movie, its user data, its tracks and theirs, and at the top level). A copy renames
// each "free", which the demuxer skips.
namespace MP4Pictures {

// Errors of the file pass through.
CoverlessPlan plan(const InPlaceFile &file);

} // namespace MP4Pictures
