#pragma once

#include "build/BookPackager.h"
#include "build/UnitRecord.h"

#include <QList>
#include <optional>

// The book's audio as a path wrote it: each unit with the exact length in seconds it was written
// at, which the copy paths take from the frames that really went through.
struct WrittenAudio
{
    QList<UnitRecord> units;
    // The mux the audio streamed into, which wrote the book; nothing when the audio went to a file
    // that is muxed afterwards.
    std::optional<BookPackager::Mux> streamedInto;
};
