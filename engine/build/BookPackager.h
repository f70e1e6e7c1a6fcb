#pragma once

#include "build/FFMetadataWriter.h"
#include "build/UnitRecord.h"
#include "model/Audiobook.h"
#include "model/EncodingSettings.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <stop_token>

// Packs the book's audio with its tags, chapter marks and cover into "book.m4b": works out the
// marks from the units' lengths, writes what the mux reads besides the audio (the ffmetadata
// document, the cover) and decides how the book is muxed.
//
// The copy paths and transcode in stretches know every unit's length before their audio streams, so
// their audio goes straight into a mux prepared for those lengths; one encoder learns the lengths
// only as it encodes, and its audio file "audio.m4a" is muxed after. Either way finish() ends with
// a book whose marks fit the audio it really holds.
class BookPackager
{
public:
    // Where the chapters of units of known lengths begin and how long they are.
    struct Marks
    {
        QList<double> durations;
        // Empty when the book has no chapter marks.
        QList<FFMetadataWriter::ChapterMarker> markers;

        bool operator==(const Marks &) const = default;
    };

    // A mux of the book prepared for units of known lengths, the files it reads written.
    struct Mux
    {
        // The units whose lengths its marks were placed for, and those marks.
        QList<UnitRecord> units;
        Marks marks;
        // Its arguments after its audio input, the book last.
        QStringList afterAudio;
        QUrl book;

        QStringList arguments(const QStringList &audioInput) const { return audioInput + afterAudio; }

        bool operator==(const Mux &) const = default;
    };

    BookPackager(FFmpegTools tools, Audiobook audiobook, EncodingSettings settings, QStringList chapterTitles,
                 const TempWorkspace &workspace);

    // The marks of units of these lengths.
    Marks marks(const QList<UnitRecord> &units) const;
    // Writes the ffmetadata document with the marks of these units, and the cover, and gives the mux
    // that reads them. Errors of the file system are thrown unchanged.
    // A `movieTimeScale` (the audio's sample rate) ends the book's audio on the sample where its
    // audio file ends it.
    Mux prepare(const QList<UnitRecord> &units, int movieTimeScale = 0) const;
    // Makes the book from its audio: muxes the audio file when the audio did not stream into the
    // book; keeps the book it streamed into when its units came out as long as the mux's marks were
    // placed for; else, when the book has marks, packages it again from its own audio with the
    // marks of the units as they came out. Gives the marks of the finished book. Throws
    // BuildError::packagingFailed, CancellationError, and errors of the file system unchanged.
    Marks finish(const QList<UnitRecord> &units, const std::optional<Mux> &streamedInto,
                 std::stop_token stop = {}) const;

    // The audio file that is muxed into the book.
    QUrl audio() const { return m_audio; }
    // The book.
    QUrl book() const { return m_book; }

    const FFmpegTools tools;

private:
    // Muxes the audio file into the book with the marks of these units.
    Marks package(const QList<UnitRecord> &units, int movieTimeScale, std::stop_token stop) const;

    const Audiobook m_audiobook;
    const EncodingSettings m_settings;
    const QStringList m_chapterTitles;
    const QUrl m_metadata;
    const QUrl m_cover;
    const QUrl m_audio;
    const QUrl m_book;
};
