/*
 * Splits scanned files into new ones and a count of duplicates, comparing standardised URLs but
 * returning the new ones as given.
 */
#include "ImportSelection.h"

#include <QDir>
#include <QSet>

ImportSelection ImportSelection::of(const QList<QUrl> &audioFiles, const QList<QUrl> &existingSources)
{
    QSet<QUrl> known;
    for (const QUrl &source : existingSources)
        known.insert(standardized(source));
    ImportSelection selection;
    for (const QUrl &file : audioFiles) {
        const QUrl key = standardized(file);
        if (known.contains(key)) {
            ++selection.duplicates;
            continue;
        }
        // Recording the key at once makes a second mention in the same scan count as a duplicate.
        known.insert(key);
        selection.newURLs.append(file);
    }
    return selection;
}

QUrl ImportSelection::standardized(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    // cleanPath works on the text alone, so a symbolic link and its target stay different.
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}
