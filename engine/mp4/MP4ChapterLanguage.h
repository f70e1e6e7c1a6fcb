#pragma once

#include "mp4/MP4Atoms.h"
#include "mp4/MP4TrackReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <string>

// Sets the language of a finished MPEG-4 file's chapter track in place.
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

// A three-letter ISO 639-2 code, in any case, packed as a media header stores it (five bits per
// letter, a = 1). Throws PatchError::invalidLanguageCode.
quint16 pack(const QString &code);
using MP4TrackReader::unpack;

// The position in `moov` (the whole atom, its payload in `body`) of the language field of the first
// track with handler type "text", or nothing when there is none. Throws PatchError::malformedFile when
// the field does not fit inside the media header.
std::optional<qsizetype> chapterLanguageOffset(const QByteArray &moov, Range body);

// Writes `code` as the language of the chapter track of the MPEG-4 file `file`, changing two bytes.
// Throws PatchError or std::system_error; the file is then as it was.
void set(const QString &code, const QUrl &file);

} // namespace MP4ChapterLanguage
