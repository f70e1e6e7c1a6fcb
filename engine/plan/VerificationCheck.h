#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One check of a written book: what it looks at, whether it passed, and what it found.
struct VerificationCheck
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(bool passed MEMBER passed)
    Q_PROPERTY(QString detail MEMBER detail)

public:
    // What a check looks at; a view picks its icon and translation from this.
    enum class Kind {
        file,
        container,
        audioStream,
        duration,
        chapters,
        metadata,
        cover,
        playable,
        frameworkChapters,
        frameworkCover,
    };
    Q_ENUM(Kind)

    Kind kind = Kind::file;
    bool passed = false;
    QString detail;

    // The English name the report and the log show, e.g. "Audio stream".
    QString name() const;

    bool operator==(const VerificationCheck &) const = default;
};

// The checks of one verification of a written book.
struct VerificationReport
{
    QList<VerificationCheck> checks;

    bool passed() const;
    QList<VerificationCheck> failures() const;
    // "✓ name: detail" or "✗ name: detail", one line per check, no final line feed.
    QString text() const;

    bool operator==(const VerificationReport &) const = default;
};
