#pragma once

#include "mp4/MP4Atoms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <string>

// Sets the language of a finished MPEG-4 file's chapter track in place, and reads what a finished
// file holds for its chapters and its sound track.
namespace MP4ChapterLanguage {

class PatchError : public std::exception
{
public:
    enum class Kind { invalidLanguageCode, malformedFile, chapterTrackNotFound };

    // `code` is the code as it was passed.
    static PatchError invalidLanguageCode(const QString &code);
    static PatchError malformedFile();
    static PatchError chapterTrackNotFound();

    Kind kind() const noexcept { return m_kind; }
    // The refused code of `invalidLanguageCode`, empty for the other cases.
    const QString &code() const noexcept { return m_code; }

    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const PatchError &other) const { return m_kind == other.m_kind && m_code == other.m_code; }

private:
    PatchError(Kind kind, const QString &code);

    Kind m_kind;
    QString m_code;
    std::string m_what;
};

using MP4Atoms::Range;

// What a finished file holds for its chapters: the chapter track's language (the three-letter code,
// empty when the field holds no such code) and its number of samples, one per chapter.
struct ChapterTrack
{
    QString language;
    qint64 sampleCount = 0;

    bool operator==(const ChapterTrack &) const = default;
};

// A three-letter ISO 639-2 code, in any case, packed as a media header stores it (five bits per
// letter, a = 1). Throws PatchError::invalidLanguageCode.
quint16 pack(const QString &code);
// The code of a packed language, or an empty string when it holds no three letters a to z.
QString unpack(quint16 packed);

// The position in `moov` (the whole atom, its payload in `body`) of the language field of the first
// track with handler type "text", or nothing when there is none. Throws PatchError::malformedFile when
// the field does not fit inside the media header.
std::optional<qsizetype> chapterLanguageOffset(const QByteArray &moov, Range body);

// Writes `code` as the language of the chapter track of the MPEG-4 file `file`, changing two bytes.
// Throws PatchError or std::system_error; the file is then as it was.
void set(const QString &code, const QUrl &file);

// The chapter track of a finished file: the track that another track names in its "chap" reference.
// Nothing when no track refers to one that exists. Throws PatchError::malformedFile when the file or
// that track cannot be read, std::system_error for errors of the file.
std::optional<ChapterTrack> readChapterTrack(const QUrl &file);

// The number of samples of the first sound track of an MPEG-4 file, as its sample table lists them.
// Nothing when the file holds no sound track, is fragmented (its samples are listed outside the
// "moov" atom) or its "moov" atom is larger than `largestMoov` bytes. Throws as readChapterTrack()
// does.
std::optional<qint64> readSoundSampleCount(const QUrl &file, qint64 largestMoov);

// A run of `count` samples of `delta` time units each in a time-to-sample table.
struct SampleRun
{
    quint32 count = 0;
    quint32 delta = 0;

    bool operator==(const SampleRun &) const = default;
};

// The time-to-sample table of the first sound track of an MPEG-4 file, with the track's time scale.
struct SoundTiming
{
    quint32 timeScale = 0;
    QList<SampleRun> runs;
};

// The timing of the first sound track as readSoundSampleCount() finds that track, with the same
// conditions for giving nothing; throws as readChapterTrack() does.
std::optional<SoundTiming> readSoundTiming(const QUrl &file, qint64 largestMoov);

} // namespace MP4ChapterLanguage
