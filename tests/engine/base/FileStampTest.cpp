#include "TestSupport.h"

#include "base/FileStamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

class FileStampTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aMissingFileHasNoStamp()
    {
        QTemporaryDir dir;
        QVERIFY(!FileStamp::of(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mp3")))));
    }

    void aStampChangesWithTheSizeOrTheModificationTime()
    {
        QTemporaryDir dir;
        const QString path = TestSupport::fixtureFile(dir.path(), QStringLiteral("one.mp3"), "abc");
        const QUrl url = QUrl::fromLocalFile(path);
        const std::optional<FileStamp> before = FileStamp::of(url);
        QVERIFY(before);
        QCOMPARE(before->size, off_t(3));
        QCOMPARE(FileStamp::of(url), before);

        // The same size, modified a second earlier.
        const timespec earlier{time_t(before->modifiedSeconds - 1), long(before->modifiedNanoseconds)};
        const timespec times[2] = {earlier, earlier};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const std::optional<FileStamp> touched = FileStamp::of(url);
        QVERIFY(touched && *touched != *before);
        QCOMPARE(touched->size, before->size);

        TestSupport::fixtureFile(dir.path(), QStringLiteral("one.mp3"), "abcd");
        QCOMPARE(FileStamp::of(url)->size, off_t(4));
    }
};

QTEST_GUILESS_MAIN(FileStampTest)
#include "FileStampTest.moc"
