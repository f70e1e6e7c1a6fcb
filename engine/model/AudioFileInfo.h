#pragma once

#include "base/FileStamp.h"
#include "model/AudioFormat.h"
#include "model/EmbeddedChapter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// What the analysis learned about one source file.
struct AudioFileInfo
{
    // What the MPEG-4 edit list of a file's sound track has a player play of the audio the file
    // stores, in samples at the file's sample rate counted from its first stored sample.
    struct EditedAudio
    {
        // One edit at normal speed that starts on a whole sample. Otherwise a player plays what no
        // one stretch of the stored audio is (a pause, several stretches, another speed), and start
        // and end are not known.
        bool single = false;
        // Where a player starts.
        qint64 start = 0;
        // Where it stops; nothing when the list does not say.
        std::optional<qint64> end;

        // Whether a player skips audio of the file's own that a copy of its frames would play: more
        // of the stored audio than an AAC encoder's priming (none, or the 1024, 2048 or 2112
        // samples that encoders put ahead of the audio) and one frame of 1024 samples past it, or a
        // list that plays no one stretch at normal speed.
        bool hidesAudio() const;

        bool operator==(const EditedAudio &) const = default;
    };

    QUrl url;
    // The URL's last path component; set by the constructor.
    QString filename;
    // Seconds; finite and positive.
    double duration = 0;
    AudioFormat format;
    QString codec;
    std::optional<QString> profile;
    // Hz, 0 when not reported.
    int sampleRate = 0;
    // 0 when not reported.
    int channels = 0;
    // Bits per second.
    std::optional<qint64> bitrate;
    // Keys in lower case, values trimmed and never empty.
    QMap<QString, QString> tags;
    bool hasEmbeddedCover = false;
    // Empty, or at least two marks.
    QList<EmbeddedChapter> chapters;
    // The kind of each of the file's streams in the order its reader numbers them ("audio", "video",
    // "subtitle", "data", "attachment"); empty when not known.
    QStringList streams;
    // The file as it was when it was analysed; nothing when the info was not read from a file. A
    // build reads only the file that still has this stamp.
    std::optional<FileStamp> stamp;
    // The file's edit list; nothing when the file has none, is no MPEG-4 file or its list cannot be
    // read, and a player plays every stored sample.
    std::optional<EditedAudio> edit;

    AudioFileInfo() = default;
    AudioFileInfo(const QUrl &fileURL, double seconds, const AudioFormat &audioFormat,
                  const QString &codecName, const std::optional<QString> &codecProfile,
                  int hertz, int channelCount, std::optional<qint64> bitsPerSecond,
                  const QMap<QString, QString> &fileTags, bool embeddedCover,
                  const QList<EmbeddedChapter> &marks);

    bool operator==(const AudioFileInfo &) const = default;
};
