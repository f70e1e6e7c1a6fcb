/*
 * Checks what makes two file stamps equal or different, using small real files in a temporary
 * folder. Stamps are taken by URL or from an open descriptor, and the tests then change one thing
 * at a time: the modification time, the size, or the file behind the name. A stamp is optional, so
 * each test makes sure it has one before reading its fields.
 */
#include "TestSupport.h"

#include "base/FileStamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // utimensat takes the access time first and the modification time second; both are set
        // alike here.
        const timespec times[2] = {earlier, earlier};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        const std::optional<FileStamp> touched = FileStamp::of(url);
        QVERIFY(touched && *touched != *before);
        QCOMPARE(touched->size, before->size);

        TestSupport::fixtureFile(dir.path(), QStringLiteral("one.mp3"), "abcd");
        QCOMPARE(FileStamp::of(url)->size, off_t(4));
    }

    // A file put in place of another, of the same size and modified at the same moment, is another
    // file all the same; an open file keeps its own stamp, whatever its name comes to name.
    void aStampTellsWhichFileItIs()
    {
        QTemporaryDir dir;
        const QString path = TestSupport::fixtureFile(dir.path(), QStringLiteral("one.mp3"), "abc");
        const QUrl url = QUrl::fromLocalFile(path);
        const std::optional<FileStamp> before = FileStamp::of(url);
        QVERIFY(before);
        // Opened before the rename below, so the descriptor stays bound to the first file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(FileStamp::ofDescriptor(fd), before);

        // Three bytes again, and given the first file's times to the nanosecond, so neither the
        // size nor the modification time can tell the two files apart.
        const QString other = TestSupport::fixtureFile(dir.path(), QStringLiteral("two.mp3"), "xyz");
        const timespec times[2] = {{time_t(before->modifiedSeconds), long(before->modifiedNanoseconds)},
                                   {time_t(before->modifiedSeconds), long(before->modifiedNanoseconds)}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        // The rename puts the second file under the first one's name. The first file loses its
        // name but lives on while the descriptor is open.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        const std::optional<FileStamp> after = FileStamp::of(url);
        QVERIFY(after && *after != *before);
        QCOMPARE(after->size, before->size);
        QCOMPARE(after->modifiedSeconds, before->modifiedSeconds);
        QCOMPARE(after->modifiedNanoseconds, before->modifiedNanoseconds);
        QCOMPARE(FileStamp::ofDescriptor(fd), before);
        ::close(fd);
        // Nothing is opened after the close, so the number names no file and there is no stamp to
        // give.
        QVERIFY(!FileStamp::ofDescriptor(fd));
    }
};

QTEST_GUILESS_MAIN(FileStampTest)
#include "FileStampTest.moc"
