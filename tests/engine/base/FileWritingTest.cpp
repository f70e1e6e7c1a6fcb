/*
 * Checks the two ways of writing a file, against real files in a temporary folder. The atomic
 * write goes through a temporary file beside the target, so its tests look at the folder as well
 * as the contents; the plain write is tried with different open flags. Failures are expected as
 * std::system_error, whose code and text are compared.
 */
#include "TestSupport.h"

#include "base/FileWriting.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <system_error>

class FileWritingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeAtomicallyReplacesTheWholeFileAndLeavesNothingBeside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("metadata.txt"));
        // The old contents are longer than the new ones, so bytes left over from them would show
        // in the comparison.
        TestSupport::fixtureFile(dir.path(), QStringLiteral("metadata.txt"), QByteArray(100, 'x'));
        FileWriting::writeAtomically(QUrl::fromLocalFile(path), "short");
        QCOMPARE(TestSupport::fileContents(path), QByteArray("short"));
        // The temporary file's name is the target's with a suffix, so one left behind would appear
        // in this listing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("metadata.txt")});
    }

    void writeAtomicallyIntoAMissingFolderFailsNamingTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/metadata.txt"));
        try {
            FileWriting::writeAtomically(QUrl::fromLocalFile(path), "text");
            QFAIL("a file was written into a missing folder");
        } catch (const std::system_error &error) {
            QCOMPARE(error.code(), std::errc::no_such_file_or_directory);
            // Opening the temporary file is what fails, so the message carries its name, which
            // starts with the target's path.
            QVERIFY2(QByteArray(error.what()).contains("missing/metadata.txt.tmp-"), error.what());
        }
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void writeAllTakesTheOpenFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("fails");
        QTest::newRow("truncate") << int(O_TRUNC) << QByteArray("new") << false;
        // Without truncation only the first three bytes of "oldold" are overwritten, which leaves
        // "newold".
        QTest::newRow("over the start") << 0 << QByteArray("newold") << false;
        QTest::newRow("exclusive") << int(O_EXCL) << QByteArray("oldold") << true;
    }

    void writeAllTakesTheOpenFlags()
    {
        QFETCH(int, flags);
        QFETCH(QByteArray, expected);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        const QString path = TestSupport::fixtureFile(dir.path(), QStringLiteral("cover.jpg"), "oldold");
        try {
            FileWriting::writeAll(QFile::encodeName(path), "new", flags);
            // Reached only when nothing was thrown; a row that expects a failure must end up in
            // the handler instead.
            QVERIFY(!fails);
        } catch (const std::system_error &error) {
            QVERIFY2(fails, error.what());
            QCOMPARE(error.code(), std::errc::file_exists);
        }
        // Checked after a failure too: the exclusive row must find the old contents untouched.
        QCOMPARE(TestSupport::fileContents(path), expected);
    }

    void writeAllCreatesAMissingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.jpg"));
        // O_EXCL alone is passed and the file still comes into being, so writeAll adds the
        // creating flag itself.
        FileWriting::writeAll(QFile::encodeName(path), "bytes", O_EXCL);
        QCOMPARE(TestSupport::fileContents(path), QByteArray("bytes"));
    }
};

QTEST_GUILESS_MAIN(FileWritingTest)
#include "FileWritingTest.moc"
