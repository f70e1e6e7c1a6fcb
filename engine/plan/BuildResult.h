#pragma once

#include "plan/VerificationCheck.h"
#include "model/ProcessingMode.h"

#include <QUrl>

// What a successful build produced.
struct BuildResult
{
    // Where the book was saved.
    QUrl outputURL;
    // Seconds: the sum of the exact chapter durations, the length of the audio in the book.
    double duration = 0;
    int chapterCount = 0;
    // Bytes of the finished file.
    qint64 fileSize = 0;
    // The book's audio bit rate in bits per second.
    int bitrate = 0;
    ProcessingMode processingMode = ProcessingMode::transcode;
    // The report of the verification, which passed.
    VerificationReport verification;
    // Seconds: the sum of the build units' lengths (a cut unit counts with its span).
    double sourceDuration = 0;

    // True when the book is shorter than its sources by more than a tenth and more than a minute.
    bool isShorterThanSources() const;

    bool operator==(const BuildResult &) const = default;
};
