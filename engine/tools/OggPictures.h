#pragma once

#include "tools/CoverlessPlan.h"

class InPlaceFile;

// The pictures of an Ogg file's Vorbis, Opus, FLAC or Speex streams: base64 items of their comment
// packets ("METADATA_BLOCK_PICTURE", and the older "COVERART"), which ffmpeg gathers whole from as
// many pages as they span and then decodes. Ogg keeps no offsets into itself, so a copy writes the
// pages of each comment packet again around the packet without its pictures, with their checksums,
// and leaves out the pages that held the rest; every other page is copied as it is.
namespace OggPictures {

// The pictures of the streams that begin the file at `offset`; nothing when no Ogg page is there.
// Errors of the file pass through.
CoverlessPlan plan(const InPlaceFile &file, qint64 offset);

// The checksum of an Ogg page whose checksum field holds zeros.
quint32 checksum(QByteArrayView page);

} // namespace OggPictures
