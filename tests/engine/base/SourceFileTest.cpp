/*
 * Checks that a source opens only when it is a regular file and, where an earlier stamp is passed,
 * still the file which that stamp describes. The tests take a FileStamp, alter or remove book.mp3,
 * and look at how open() refuses it; the last one keeps a file open across a change and asks the
 * open object instead. init() writes book.mp3 again before each test function and each data row,
 * so none depends on what an earlier one left there.
 */
#include "TestSupport.h"

#include "base/SourceFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = SourceFile::Refused::Kind;

class SourceFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QString path(const QString &name) const { return m_folder.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    // Puts `bytes` in the file as they would stand there had it been written then, with the
    // modification time it has now: only its size or its identity tells the change.
    void rewriteKeepingTime(const QString &name, const QByteArray &bytes, bool replace)
    {
        // Read before anything is written, since writing or replacing the file would lose the
        // times that are put back at the end.
        struct stat before{};
        QCOMPARE(::stat(QFile::encodeName(path(name)).constData(), &before), 0);
        if (replace) {
            // The new file is made while the old one still exists, so it has an inode of its own,
            // and rename() then puts it at the old name in one step.
            TestSupport::fixtureFile(m_folder.path(), name + QStringLiteral(".new"), bytes);
            QCOMPARE(::rename(QFile::encodeName(path(name + QStringLiteral(".new"))).constData(),
                              QFile::encodeName(path(name)).constData()),
                     0);
        } else {
            // Emptied and written in place, so the inode stays the same and, with the time put
            // back, only the size can differ.
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(0));
            QCOMPARE(file.write(bytes), bytes.size());
            // Closed before the times are set: buffered bytes written out later would move the
            // modification time again.
            file.close();
        }
        // utimensat() takes the access time first, then the modification time. The inode's change
        // time cannot be put back this way and moves on, so a stamp that compared it would fail
        // the rows that expect no change.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), times, 0), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.mp3"))).constData(), 0600), 0);
        QVERIFY(QFile::link(path(QStringLiteral("pipe.mp3")), path(QStringLiteral("pipe-link.mp3"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), path(QStringLiteral("noise.mp3"))));
        QVERIFY(QDir().mkdir(path(QStringLiteral("folder"))));
    }

    void init() { TestSupport::fixtureFile(m_folder.path(), QStringLiteral("book.mp3"), "audio"); }

    // None of these may wait: a FIFO opened the usual way waits for a writer forever, and a device
    // never ends.
    void opensRegularFilesOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refused"); // -1: opened
        QTest::newRow("regular file") << "book.mp3" << -1;
        QTest::newRow("fifo") << "pipe.mp3" << int(Kind::notRegular);
        QTest::newRow("link to a fifo") << "pipe-link.mp3" << int(Kind::notRegular);
        QTest::newRow("link to a device") << "noise.mp3" << int(Kind::notRegular);
        QTest::newRow("folder") << "folder" << int(Kind::notRegular);
        QTest::newRow("missing") << "missing.mp3" << int(Kind::system);
    }

    void opensRegularFilesOnly()
    {
        QFETCH(QString, name);
        QFETCH(int, refused);
        try {
            const SourceFile source = SourceFile::open(url(name));
            QCOMPARE(refused, -1);
            QCOMPARE(source.url(), url(name));
            // A stamp taken through the path equals the one the open file holds, as nothing
            // touches the entry in between.
            QCOMPARE(source.stamp(), FileStamp::of(url(name)));
            QVERIFY((::fcntl(source.descriptor().get(), F_GETFL) & O_NONBLOCK) == 0);
        } catch (const SourceFile::Refused &error) {
            QCOMPARE(int(error.kind()), refused);
            QCOMPARE(error.description(), refused == int(Kind::system) ? QStringLiteral("No such file or directory")
                                                                       : QStringLiteral("Not a regular file"));
        }
    }

    void opensOnlyTheFileThatWasAnalysed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("changed");
        // This row goes through the rewrite too: "unchanged" means that size, modification time
        // and inode end up as they were.
        QTest::newRow("unchanged") << QByteArray("audio") << false << false;
        QTest::newRow("rewritten the same") << QByteArray("audio") << false << false;
        QTest::newRow("cut") << QByteArray("aud") << false << true;
        QTest::newRow("appended") << QByteArray("audio and more") << false << true;
        // "other" has five bytes like "audio" and gets the old time, so neither size nor time can
        // tell the two files apart.
        QTest::newRow("replaced by a file of the same size and time") << QByteArray("other") << true << true;
    }

    void opensOnlyTheFileThatWasAnalysed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, replace);
        QFETCH(bool, changed);
        // The stamp has to be taken before the rewrite, as it stands for the file at the time of
        // its analysis.
        const std::optional<FileStamp> analysed = FileStamp::of(url(QStringLiteral("book.mp3")));
        QVERIFY(analysed);
        rewriteKeepingTime(QStringLiteral("book.mp3"), bytes, replace);
        try {
            SourceFile::open(url(QStringLiteral("book.mp3")), analysed);
            QVERIFY(!changed);
        } catch (const SourceFile::Refused &error) {
            QVERIFY(changed);
            QCOMPARE(error, SourceFile::Refused::changed());
            QCOMPARE(error.description(), QStringLiteral("The file changed after it was added."));
        }
    }

    // A file deleted since its analysis is gone; one never analysed is missing as the system says.
    void aFileDeletedSinceItsAnalysisIsGone()
    {
        const std::optional<FileStamp> analysed = FileStamp::of(url(QStringLiteral("book.mp3")));
        QVERIFY(analysed);
        QVERIFY(QFile::remove(url(QStringLiteral("book.mp3")).toLocalFile()));
        try {
            SourceFile::open(url(QStringLiteral("book.mp3")), analysed);
            QFAIL("the file must be refused");
        } catch (const SourceFile::Refused &error) {
            QCOMPARE(error.kind(), Kind::gone);
            QCOMPARE(error.description(), QStringLiteral("The file is no longer there."));
        }
        // With no stamp to compare, the missing path is still refused. Only the exception's type
        // is checked here; opensRegularFilesOnly() covers the kind.
        QVERIFY_THROWS_EXCEPTION(SourceFile::Refused, SourceFile::open(url(QStringLiteral("book.mp3"))));
    }

    // What the descriptor reads stays the file that was opened; a change to that file shows.
    void tellsAChangeToTheOpenFile()
    {
        const SourceFile source = SourceFile::open(url(QStringLiteral("book.mp3")));
        rewriteKeepingTime(QStringLiteral("book.mp3"), "other", true);
        // The descriptor still refers to the old inode, which the rename did not write to, so
        // nothing has changed for it although the path now leads to other bytes.
        QVERIFY(!source.changed());
        char bytes[8] = {};
        // pread() at offset 0 does not depend on the descriptor's position. Both files have five
        // bytes, so the count alone would not show which one was read; the content does.
        QCOMPARE(::pread(source.descriptor().get(), bytes, sizeof bytes, 0), ssize_t(5));
        QCOMPARE(QByteArray(bytes), QByteArray("audio"));

        // This opens the replacement, which holds "other". The append below goes to that same
        // inode and makes it six bytes long, so the size shows the change even if the clock has
        // hardly moved.
        const SourceFile reopened = SourceFile::open(url(QStringLiteral("book.mp3")));
        QFile file(path(QStringLiteral("book.mp3")));
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("!"), 1);
        file.close();
        QVERIFY(reopened.changed());
        QVERIFY_THROWS_EXCEPTION(SourceFile::Refused, reopened.requireUnchanged());
    }
};

QTEST_GUILESS_MAIN(SourceFileTest)
#include "SourceFileTest.moc"
