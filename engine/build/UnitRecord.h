#pragma once

#include "build/BuildUnit.h"
#include "model/AudioFileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// One build unit as the build's steps carry it: the unit, the title its errors name (its first
// chapter's), the input arguments that select its span of its file, and whether the plan copies it
// rather than encoding it.
struct UnitRecord
{
    BuildUnit unit;
    QString title;
    QStringList cut;
    bool copied = false;

    const AudioFileInfo &info() const { return unit.info; }

    bool operator==(const UnitRecord &) const = default;

    static QList<AudioFileInfo> infos(const QList<UnitRecord> &records);
};
