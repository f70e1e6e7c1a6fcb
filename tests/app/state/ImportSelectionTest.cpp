/*
 * Checks how scanned files are sorted into those new to the book and those that are duplicates. A
 * file counts as a duplicate if its path, once cleaned of dot segments, was seen earlier in the
 * scan or is already in the book.
 */
#include "state/ImportSelection.h"

#include <QTest>

namespace {

QList<QUrl> files(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace

class ImportSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void of_data()
    {
        QTest::addColumn<QStringList>("scanned");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("duplicates");
        QTest::newRow("all new") << QStringList{"/d/a.mp3", "/d/b.mp3"} << QStringList{}
                                 << QStringList{"/d/a.mp3", "/d/b.mp3"} << 0;
        // The first occurrence is kept and the second counted, giving one new file and one
        // duplicate.
        QTest::newRow("twice in one drop") << QStringList{"/d/a.mp3", "/d/a.mp3"} << QStringList{}
                                           << QStringList{"/d/a.mp3"} << 1;
        // Both spellings name /d/x.mp3. The first one wins and keeps its dot segment, so cleaning
        // serves the comparison and does not alter the result.
        QTest::newRow("dot segment, kept as given") << QStringList{"/d/./x.mp3", "/d/x.mp3"} << QStringList{}
                                                    << QStringList{"/d/./x.mp3"} << 1;
        // /e/../d/b.mp3 cleans to /d/b.mp3, which the book has, leaving a.mp3 as the one new file.
        QTest::newRow("already in the book") << QStringList{"/d/a.mp3", "/e/../d/b.mp3"}
                                             << QStringList{"/d/b.mp3"} << QStringList{"/d/a.mp3"} << 1;
        // Paths that differ in letter case are different files, as on a case-sensitive file
        // system.
        QTest::newRow("letter case differs") << QStringList{"/d/A.mp3"} << QStringList{"/d/a.mp3"}
                                             << QStringList{"/d/A.mp3"} << 0;
        // Files of the book are not duplicates in themselves; the count covers scanned files.
        QTest::newRow("nothing scanned") << QStringList{} << QStringList{"/d/a.mp3"} << QStringList{} << 0;
    }

    void of()
    {
        QFETCH(QStringList, scanned);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        QFETCH(int, duplicates);
        const ImportSelection selection = ImportSelection::of(files(scanned), files(existing));
        // Comparing lists checks the order as well: new files stay in the order they were scanned.
        QCOMPARE(selection.newURLs, files(expected));
        QCOMPARE(selection.duplicates, qsizetype(duplicates));
    }
};

QTEST_GUILESS_MAIN(ImportSelectionTest)
#include "ImportSelectionTest.moc"
