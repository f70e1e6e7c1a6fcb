/*
 * Collects the parts that apply in a fixed order and joins them last, so a part left out leaves no
 * stray separator and a summary with no parts is an empty string.
 */
#include "ChapterListSummary.h"

#include "LocaleFormat.h"

#include <QCoreApplication>
#include <QStringList>

QString ChapterListSummary::text() const
{
    const auto tr = [](const char *text, qsizetype n = -1) {
        return QCoreApplication::translate("ChapterListSummary", text, nullptr, int(n));
    };
    QStringList parts;
    if (importNote)
        parts << *importNote;
    // The duration depends on the count, so an empty list shows no zero duration.
    if (chapterCount > 0) {
        parts << tr("%n chapter(s)", chapterCount);
        parts << LocaleFormat::hoursAndMinutes(knownDuration);
    }
    if (analyzingCount > 0)
        parts << tr("analyzing %1…").arg(LocaleFormat::locale().toString(qint64(analyzingCount)));
    if (failedCount > 0)
        parts << tr("%1 can’t be read").arg(LocaleFormat::locale().toString(qint64(failedCount)));
    if (estimatedSize)
        parts << tr("about %1").arg(LocaleFormat::fileSize(*estimatedSize));
    return parts.join(QStringLiteral(" · "));
}
