/*
 * Puts verification checks into words and reduces them to a verdict. A report filters its checks
 * for failures, derives the verdict from that list, and builds its text from each check's mark,
 * name and detail in list order.
 */
#include "VerificationCheck.h"

#include <QStringList>

QString VerificationCheck::name() const
{
    // Without a default label compilers can warn about a kind that has no name here; the empty
    // string below is left for values outside the enum.
    switch (kind) {
    case Kind::file: return QStringLiteral("File");
    case Kind::container: return QStringLiteral("Container");
    case Kind::audioStream: return QStringLiteral("Audio stream");
    case Kind::duration: return QStringLiteral("Duration");
    case Kind::chapters: return QStringLiteral("Chapters");
    case Kind::metadata: return QStringLiteral("Metadata");
    case Kind::cover: return QStringLiteral("Cover");
    case Kind::playable: return QStringLiteral("Playable (media framework)");
    case Kind::frameworkChapters: return QStringLiteral("Chapters (media framework)");
    case Kind::frameworkCover: return QStringLiteral("Cover (media framework)");
    }
    return {};
}

bool VerificationReport::passed() const
{
    // Derived from failures(), so verdict and list cannot disagree. A report without checks counts
    // as passed.
    return failures().isEmpty();
}

QList<VerificationCheck> VerificationReport::failures() const
{
    QList<VerificationCheck> failed;
    for (const VerificationCheck &check : checks) {
        if (!check.passed)
            failed.append(check);
    }
    return failed;
}

QString VerificationReport::text() const
{
    QStringList lines;
    for (const VerificationCheck &check : checks)
        lines.append((check.passed ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + check.name() + QStringLiteral(": ") + check.detail);
    return lines.join(QLatin1Char('\n'));
}
