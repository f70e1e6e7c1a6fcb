#pragma once

#include "state/BookDetails.h"

#include <QTest>

// One row per book detail, named after its key, with its key in the column "key".
inline void addBookDetailRows()
{
    QTest::addColumn<int>("key");
    for (const QString &name : BookDetails::keyNames())
        QTest::newRow(qPrintable(name)) << int(*BookDetails::keyNamed(name));
}
