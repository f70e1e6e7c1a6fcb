/*
 * Checks an ordering for titles and file URLs in which numbers compare by value and letter case is
 * ignored. Each test sets the default locale or relies on the system's, and cleanup puts the
 * system locale back after every row. The comparison is tested in both directions, since a sort
 * needs a strict order: equal items must answer false both ways. Sorting is then checked against
 * whole lists, including the order of items that compare as equal.
 */
#include "model/NaturalSort.h"

#include <QLocale>
#include <QTest>

class NaturalSortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void texts_data();
    void texts();
    void urls_data();
    void urls();
    void sortedIsStable();
    void numbersUnderTheCLocale();
};

namespace {

// Decodes the path as UTF-8 and leaves "." and ".." in it, which the rows on standardized paths
// depend on.
QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

// Runs after each row even when a comparison failed and left the test early, so a changed locale
// cannot leak into the next one.
void NaturalSortTest::cleanup()
{
    QLocale::setDefault(QLocale::system());
}

// The column descending holds the answer for the swapped pair. False in both columns means that
// the two texts are equal in order.
void NaturalSortTest::texts_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("descending");
    QTest::newRow("numbers by value") << "Track 2" << "Track 10" << true << false;
    QTest::newRow("leading zeros") << "Track 02" << "Track 10" << true << false;
    QTest::newRow("letter case ignored") << "chapter" << "Chapter" << false << false;
    QTest::newRow("letters before later letters") << "apple" << "Banana" << true << false;
    QTest::newRow("several numbers") << "Disc 1 Track 9" << "Disc 1 Track 11" << true << false;
    QTest::newRow("accents near their letter") << "\u00C9t\u00E9" << "Fin" << true << false;
    QTest::newRow("equal") << "a" << "a" << false << false;
}

void NaturalSortTest::texts()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, ascending);
    QFETCH(bool, descending);
    // Fixed because the order of letters depends on the language, so the results would otherwise
    // vary with the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(NaturalSort::areInIncreasingOrder(a, b), ascending);
    QCOMPARE(NaturalSort::areInIncreasingOrder(b, a), descending);
}

void NaturalSortTest::urls_data()
{
    QTest::addColumn<QList<QUrl>>("input");
    QTest::addColumn<QList<QUrl>>("expected");
    QTest::newRow("names in one folder")
        << QList<QUrl>{file("/b/Track 10.mp3"), file("/b/track 9.mp3"), file("/b/Track 1.mp3")}
        << QList<QUrl>{file("/b/Track 1.mp3"), file("/b/track 9.mp3"), file("/b/Track 10.mp3")};
    QTest::newRow("shorter path first")
        << QList<QUrl>{file("/x/a/b"), file("/x/a")} << QList<QUrl>{file("/x/a"), file("/x/a/b")};
    // Folders and files on one level are ordered together by name: the folder "CD 2" falls between
    // the files "CD 1.mp3" and "CD 3.mp3", and "CD 10" comes last.
    QTest::newRow("folder sorts among its siblings' names")
        << QList<QUrl>{file("/b/CD 2/01.mp3"), file("/b/CD 10/01.mp3"), file("/b/CD 3.mp3"),
                       file("/b/CD 1.mp3")}
        << QList<QUrl>{file("/b/CD 1.mp3"), file("/b/CD 2/01.mp3"), file("/b/CD 3.mp3"),
                       file("/b/CD 10/01.mp3")};
    // The paths compare as /b/1.mp3, /b/2.mp3 and /b/10.mp3, but the URLs are returned in their
    // original spelling.
    QTest::newRow("paths standardized")
        << QList<QUrl>{file("/b/x/../2.mp3"), QUrl(QStringLiteral("file:///b/./10.mp3")), file("/b/1.mp3")}
        << QList<QUrl>{file("/b/1.mp3"), file("/b/x/../2.mp3"), QUrl(QStringLiteral("file:///b/./10.mp3"))};
    QTest::newRow("empty") << QList<QUrl>{} << QList<QUrl>{};
}

void NaturalSortTest::urls()
{
    QFETCH(QList<QUrl>, input);
    QFETCH(QList<QUrl>, expected);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(NaturalSort::sorted(input), expected);
    // Neighbours must be strictly ordered, so rows with equal items belong in sortedIsStable. The
    // empty row skips the loop.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QVERIFY(NaturalSort::areInIncreasingOrder(expected[i - 1], expected[i]));
        QVERIFY(!NaturalSort::areInIncreasingOrder(expected[i], expected[i - 1]));
    }
}

void NaturalSortTest::sortedIsStable()
{
    // The same standardized path, and names that differ only in letter case or leading zeros.
    const QList<QUrl> input{file("/b/2.mp3"), QUrl(QStringLiteral("file:///b/./1.mp3")), file("/b/B.mp3"),
                            file("/b/1.mp3"), file("/b/b.mp3"), file("/b/01.mp3")};
    // The three spellings of 1 keep their input order, "./1", "1", "01", and so do "B" and "b".
    const QList<QUrl> expected{QUrl(QStringLiteral("file:///b/./1.mp3")), file("/b/1.mp3"),
                               file("/b/01.mp3"), file("/b/2.mp3"), file("/b/B.mp3"), file("/b/b.mp3")};
    QCOMPARE(NaturalSort::sorted(input), expected);
    QVERIFY(!NaturalSort::areInIncreasingOrder(file("/b/1.mp3"), QUrl(QStringLiteral("file:///b/./1.mp3"))));
}

void NaturalSortTest::numbersUnderTheCLocale()
{
    // A plain character comparison would fail here: it puts "Track 10" before "Track 2" because
    // "1" is less than "2", and "T" before "t" in the list below.
    QLocale::setDefault(QLocale::c());
    QVERIFY(NaturalSort::areInIncreasingOrder(QStringLiteral("Track 2"), QStringLiteral("Track 10")));
    QVERIFY(!NaturalSort::areInIncreasingOrder(QStringLiteral("Track 10"), QStringLiteral("Track 2")));
    QCOMPARE(NaturalSort::sorted({file("/b/Track 10.mp3"), file("/b/track 2.mp3")}),
             (QList<QUrl>{file("/b/track 2.mp3"), file("/b/Track 10.mp3")}));
}

QTEST_GUILESS_MAIN(NaturalSortTest)
#include "NaturalSortTest.moc"
