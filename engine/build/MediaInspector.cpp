/*
 * Turns inspection errors into report text and answers questions about the chapter tracks found by
 * an inspection.
 */
#include "MediaInspector.h"

namespace {

QString describe(MediaInspector::Error::Kind kind, const QString &details)
{
    switch (kind) {
    case MediaInspector::Error::Kind::setupFailed:
        return QStringLiteral("The media framework could not be set up: ") + details;
    case MediaInspector::Error::Kind::timedOut:
        return QStringLiteral("The media framework timed out reading the file: ") + details;
    case MediaInspector::Error::Kind::readFailed:
        return QStringLiteral("The file could not be read: ") + details;
    case MediaInspector::Error::Kind::cancelled:
        return QStringLiteral("The operation was cancelled.");
    }
    // Reached only by a value outside the enumerators.
    return details;
}

} // namespace

// The text is composed once and stored, so the pointer from what() lasts as long as the error.
MediaInspector::Error::Error(Kind kind, const QString &details)
    : m_kind(kind)
    , m_details(details)
    , m_what(describe(kind, details).toStdString())
{
}

// Two tracks in the same language give two equal entries.
QStringList MediaInspector::Inspection::chapterLocales() const
{
    QStringList locales;
    for (const ChapterTrack &track : chapterTracks)
        locales.append(track.locale);
    return locales;
}

// Zero can also mean a track without chapters; chapterLocales tells the two apart.
qsizetype MediaInspector::Inspection::chapterCount(const QString &locale) const
{
    for (const ChapterTrack &track : chapterTracks) {
        if (track.locale == locale)
            return track.count;
    }
    return 0;
}
