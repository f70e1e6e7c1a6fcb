#pragma once

#include "MediaInspector.h"
#include "plan/VerificationCheck.h"
#include "tools/FFmpegTools.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <stop_token>

// Checks a written M4B file against what the build meant to produce: the file itself, what ffprobe
// reads from it and what the media framework makes of it. Every problem is a failed check; the
// verification never throws.
class OutputVerifier
{
public:
    struct Expectation
    {
        double duration = 0;        // seconds
        QList<double> chapterStarts; // seconds; empty when chapters are off
        QString title;
        QString author;             // empty: the artist is not checked
        bool hasCover = false;
        QString language;           // ISO 639-2 code the chapter titles must be offered in

        bool operator==(const Expectation &) const = default;
    };

    using Check = VerificationCheck;
    using Report = VerificationReport;

    // Without an inspector the media framework is GStreamer, asked through the inspector helper in
    // the tools' folder, plus our chapter-track reader.
    explicit OutputVerifier(FFmpegTools tools, std::shared_ptr<const MediaInspector> inspector = nullptr);

    // A stop request kills the ffprobe run, which then shows as a failed "Container" check.
    Report verify(const QUrl &fileURL, const Expectation &expecting, std::stop_token stop = {}) const;

    // The checks "Container" to "Cover" over ffprobe's JSON output. Output that is not a readable
    // document gives the single failed "Container" check.
    static QList<Check> probeChecks(const QByteArray &ffprobeOutput, const Expectation &expecting);

    FFmpegTools tools;

private:
    std::shared_ptr<const MediaInspector> m_inspector;
};
