#include "UnitRecord.h"

QList<AudioFileInfo> UnitRecord::infos(const QList<UnitRecord> &records)
{
    QList<AudioFileInfo> result;
    for (const UnitRecord &record : records)
        result.append(record.unit.info);
    return result;
}
