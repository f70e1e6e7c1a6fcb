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

    AudioFileInfo() = default;
    AudioFileInfo(const QUrl &fileURL, double seconds, const AudioFormat &audioFormat,
                  const QString &codecName, const std::optional<QString> &codecProfile,
                  int hertz, int channelCount, std::optional<qint64> bitsPerSecond,
                  const QMap<QString, QString> &fileTags, bool embeddedCover,
                  const QList<EmbeddedChapter> &marks);

    bool operator==(const AudioFileInfo &) const = default;
};
