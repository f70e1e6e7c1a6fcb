#pragma once

#include "plan/BuildUnit.h"
#include "model/AudioFileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// One build unit as the build's steps carry it: the unit, the title its errors name (its first
// chapter's), the input arguments that select its span of its file, whether the plan copies it
// rather than encoding it, and what its audio turns out to be in the book.
struct UnitRecord
{
    // The deliveredFrames of a unit whose own AAC frames are not known.
    static constexpr qint64 unknownFrames = -1;

    BuildUnit unit;
    QString title;
    QStringList cut;
    bool copied = false;
    // Seconds of the unit's audio in the book before its first presented sample, which its first
    // chapter holds (the priming of a copied or separately encoded stream).
    double leading = 0;
    // The AAC frames written for the unit. Transcode encodes the whole book as one stream, whose
    // frames belong to no single unit, so its units keep unknownFrames.
    qint64 deliveredFrames = unknownFrames;
    // The exact length in seconds of the unit's audio in the book.
    double length = 0;

    const AudioFileInfo &info() const { return unit.info; }

    // The nominal lengths of the unit's chapters fitted to its length and leading seconds.
    QList<double> chapterDurations() const { return unit.chapterDurations(length, leading); }

    bool operator==(const UnitRecord &) const = default;

    static QList<AudioFileInfo> infos(const QList<UnitRecord> &records);
    // Both lists hold as many units, of the same lengths in the same order.
    static bool sameLengths(const QList<UnitRecord> &some, const QList<UnitRecord> &others);
};
