#pragma once

#include "tools/CoverlessPlan.h"

class InPlaceFile;

// The attachments of a Matroska file: pictures, fonts and any other files, which ffmpeg loads whole
// as it opens the file, wherever it finds them (before the first cluster, or where a seek head says
// they are). A copy writes each attachments element as a void element of the same length, which the
// demuxer skips.
namespace MatroskaAttachments {

// The attachments of the file whose EBML header is at `offset`; nothing when none is there. Errors
// of the file pass through.
CoverlessPlan plan(const InPlaceFile &file, qint64 offset);

} // namespace MatroskaAttachments
