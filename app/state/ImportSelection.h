#pragma once

#include <QList>
#include <QUrl>

// Which scanned audio files an import adds: those not yet in the book and not met earlier in the
// same import. Files are compared by their standardised paths ("/d/./x.mp3" is "/d/x.mp3").
struct ImportSelection
{
    // As given, in scan order.
    QList<QUrl> newURLs;
    // The scanned files that were not new.
    qsizetype duplicates = 0;

    static ImportSelection of(const QList<QUrl> &audioFiles, const QList<QUrl> &existingSources);

    // The form in which two URLs of one file compare equal.
    static QUrl standardized(const QUrl &url);

    bool operator==(const ImportSelection &) const = default;
};
