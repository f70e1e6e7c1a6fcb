#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The one-line summary under the chapter list: the import note, the chapter count and known
// duration, the chapters still analysing or unreadable, and the estimated size, each part only when
// it applies, joined by " · ".
struct ChapterListSummary
{
    std::optional<QString> importNote;
    qsizetype chapterCount = 0;
    // Seconds of the ready chapters.
    double knownDuration = 0;
    qsizetype analyzingCount = 0;
    qsizetype failedCount = 0;
    // Bytes; present only while the book has a build plan.
    std::optional<qint64> estimatedSize;

    QString text() const;
};
