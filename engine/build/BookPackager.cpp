/*
 * Turns the lengths of the encoded or copied units into chapter marks and runs ffmpeg to mux
 * audio, tags, marks and cover into the book. prepare() writes the metadata and cover files and
 * builds the arguments that follow the audio input, so a caller can stream audio into that mux.
 * finish() then takes the units as they came out and keeps that book, or calls package(), which
 * prepares afresh and muxes from the audio file. Both ways use the same workspace paths, so a
 * second prepare() overwrites the first one's files.
 */
#include "BookPackager.h"

#include "base/FileWriting.h"
#include "base/HeldFolder.h"
#include "build/BuildArguments.h"
#include "model/BuildError.h"
#include "build/ToolRun.h"
#include "model/AppLogger.h"
#include "tools/FFArgument.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

BookPackager::BookPackager(FFmpegTools ffmpegTools, Audiobook audiobook, EncodingSettings settings,
                           QStringList chapterTitles, const TempWorkspace &workspace)
    : tools(std::move(ffmpegTools))
    , m_audiobook(std::move(audiobook))
    , m_settings(settings)
    , m_chapterTitles(std::move(chapterTitles))
    , m_metadata(workspace.file(QStringLiteral("metadata.txt")))
    , m_cover(workspace.file(QStringLiteral("cover.jpg")))
    , m_audio(workspace.file(QStringLiteral("audio.m4a")))
    , m_book(workspace.file(QStringLiteral("book.m4b")))
{
}

BookPackager::Marks BookPackager::marks(const QList<UnitRecord> &units) const
{
    Marks marks;
    for (const UnitRecord &unit : units)
        marks.durations.append(unit.chapterDurations());
    // Durations are filled in either way; without chapters only the markers stay empty.
    if (m_settings.enableChapters)
        marks.markers = FFMetadataWriter::markers(m_chapterTitles, marks.durations);
    return marks;
}

BookPackager::Mux BookPackager::prepare(const QList<UnitRecord> &units, int movieTimeScale) const
{
    const BookMetadata &metadata = m_audiobook.metadata;
    Mux mux{units, marks(units), {}, m_book};
    FileWriting::writeAtomically(m_metadata, FFMetadataWriter::document(metadata, mux.marks.markers).toUtf8());
    std::optional<QUrl> cover;
    if (m_audiobook.cover) {
        cover = m_cover;
        // Truncating keeps no tail of a longer image when the file already exists.
        FileWriting::writeAll(QFile::encodeName(m_cover.toLocalFile()), m_audiobook.cover->imageData, O_TRUNC);
    }
    // The audio input is left empty here because Mux::arguments() puts it in front later. It must
    // be exactly one input: the mapping counts audio as 0, metadata as 1 and the cover as 2.
    mux.afterAudio = BuildArguments::package({}, m_metadata, cover, metadata.language, m_settings.enableChapters,
                                             FFMetadataWriter::muxArguments(metadata, mux.marks.markers), m_book,
                                             movieTimeScale);
    return mux;
}

BookPackager::Marks BookPackager::finish(const QList<UnitRecord> &units, const std::optional<Mux> &streamedInto,
                                         std::stop_token stop) const
{
    // The encoded audio file ends on its last sample; a copy's book keeps its files' own ends.
    if (!streamedInto)
        return package(units, m_settings.sampleRate, stop);
    // Marks follow from the lengths: if a first unit expected to last 10.0 s came out at 9.9 s,
    // the next unit's mark would sit 0.1 s late.
    if (UnitRecord::sameLengths(streamedInto->units, units))
        return streamedInto->marks;
    // A file's stored frame count included frames its edit list trims. The audio is right, and so is
    // a book without marks; the marks of a book that has them are not.
    if (!m_settings.enableChapters)
        return marks(units);
    AppLogger::shared().info(
        QStringLiteral("The copied frames differ from the stored counts; muxing again with the exact marks"));
    const QByteArray book = QFile::encodeName(m_book.toLocalFile());
    // The book becomes the audio input, since ffmpeg cannot read and write one file at once. Its
    // old cover and marks are dropped, as the mux maps only the first audio stream from it.
    if (::rename(book.constData(), QFile::encodeName(m_audio.toLocalFile()).constData()) != 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw std::system_error(error, std::system_category(), HeldFolder::shown(m_book.toLocalFile()).toStdString());
    }
    return package(units, 0, stop);
}

BookPackager::Marks BookPackager::package(const QList<UnitRecord> &units, int movieTimeScale,
                                          std::stop_token stop) const
{
    const Mux mux = prepare(units, movieTimeScale);
    const QStringList arguments = mux.arguments({QStringLiteral("-i"), FFArgument::path(m_audio)});
    ToolRun::run(*tools.ffmpeg(arguments), FFmpegProcess::StandardOutput::discard(), {}, std::move(stop),
                 [](const QString &details) {
                     AppLogger::shared().error(QStringLiteral("Packaging failed: ") + details);
                     return BuildError::packagingFailed(details);
                 });
    return mux.marks;
}
