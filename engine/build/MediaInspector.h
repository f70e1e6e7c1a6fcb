#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <stop_token>
#include <string>

// What the system's media framework makes of a finished book: whether it plays, which languages
// its chapter titles are offered in and how many chapters each offers, and whether its metadata
// carries artwork. Tests give their own answers through a subclass.
class MediaInspector
{
public:
    // The file could not be inspected at all (as opposed to a file that was inspected and found
    // not playable). what() is the description a report shows.
    class Error : public std::exception
    {
    public:
        enum class Kind { setupFailed, timedOut, readFailed, cancelled };

        Error(Kind kind, const QString &details);
        Kind kind() const noexcept { return m_kind; }
        const QString &details() const noexcept { return m_details; }
        const char *what() const noexcept override { return m_what.c_str(); }
        bool operator==(const Error &other) const { return m_kind == other.m_kind && m_details == other.m_details; }

    private:
        Kind m_kind;
        QString m_details;
        std::string m_what;
    };

    // One chapter track: its locale identifier (the ISO 639-2 code of its language, as "eng") and
    // the number of chapters it holds.
    struct ChapterTrack
    {
        QString locale;
        qsizetype count = 0;

        bool operator==(const ChapterTrack &) const = default;
    };

    struct Inspection
    {
        bool playable = false;
        QList<ChapterTrack> chapterTracks;
        bool hasArtwork = false;

        // The locale identifiers of the chapter tracks, in file order.
        QStringList chapterLocales() const;
        // The chapter count of the first track of `locale`; 0 when there is none.
        qsizetype chapterCount(const QString &locale) const;

        bool operator==(const Inspection &) const = default;
    };

    virtual ~MediaInspector() = default;

    // Throws Error. Blocks until the answer is known, the stop token is triggered or a bounded
    // time has passed.
    virtual Inspection inspect(const QUrl &fileURL, std::stop_token stop) const = 0;
};
