#pragma once

#include "state/BookDetails.h"

#include <QTest>

// One row per book detail, named after its property, with its key in the column "key".
inline void addBookDetailRows()
{
    QTest::addColumn<int>("key");
    for (const BookDetails::Detail &detail : BookDetails::all)
        QTest::newRow(detail.property) << int(detail.key);
}
