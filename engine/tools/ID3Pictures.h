#pragma once

#include "tools/CoverlessPlan.h"

class InPlaceFile;

// The attached pictures ("APIC", "PIC" in version 2.2) of ID3v2 tags, walked frame by frame as
// ffmpeg walks them. A copy renames each picture's frame to an identifier no reader knows, which
// ffmpeg skips by its size.
namespace ID3Pictures {

struct Tags
{
    CoverlessPlan plan;
    // Where the last tag ends; the offset given when there is none.
    qint64 end = 0;
};

// The pictures of the tags laid one after another from `offset`, as ffmpeg reads those at the start
// of any file and in the chunks of WAV and AIFF files. Errors of the file pass through.
Tags plan(const InPlaceFile &file, qint64 offset);

// The pictures of the tags in the "ID3 " and "id3 " chunks of a WAV or AIFF file; nothing for any
// other file.
CoverlessPlan planChunks(const InPlaceFile &file);

} // namespace ID3Pictures
