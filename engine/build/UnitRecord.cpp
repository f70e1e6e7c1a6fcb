/*
 * Picks file infos out of unit records and compares two record lists by length alone, ignoring
 * their other fields.
 */
#include "UnitRecord.h"

#include <algorithm>

QList<AudioFileInfo> UnitRecord::infos(const QList<UnitRecord> &records)
{
    QList<AudioFileInfo> result;
    for (const UnitRecord &record : records)
        result.append(record.unit.info);
    return result;
}

bool UnitRecord::sameLengths(const QList<UnitRecord> &some, const QList<UnitRecord> &others)
{
    // Passing both ends makes lists of different sizes unequal instead of reading past the shorter
    // one.
    return std::equal(some.begin(), some.end(), others.begin(), others.end(),
                      [](const UnitRecord &one, const UnitRecord &other) { return one.length == other.length; });
}
