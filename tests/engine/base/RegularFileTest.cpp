/*
 * Checks that a regular file, reached by its own name or through a link, opens as a blocking,
 * readable descriptor, and that other entries end in an OpenError. initTestCase() fills one
 * temporary folder with a file, a FIFO, links to both and a subfolder; each data row then names an
 * entry and the outcome it expects. The rows only read that folder, so they can share it.
 */
#include "base/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class RegularFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QByteArray path(const char *name) const { return QFile::encodeName(m_folder.filePath(QString::fromLatin1(name))); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QFile file(m_folder.filePath(QStringLiteral("book.mp3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("audio"), 5);
        file.close();
        QCOMPARE(::mkfifo(path("pipe.mp3").constData(), 0600), 0);
        QCOMPARE(::symlink(path("book.mp3").constData(), path("link.mp3").constData()), 0);
        QCOMPARE(::symlink(path("pipe.mp3").constData(), path("pipe-link.mp3").constData()), 0);
        QVERIFY(QDir().mkdir(m_folder.filePath(QStringLiteral("folder"))));
    }

    void opensRegularFilesOnly_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("expected"); // -1: opened; otherwise the OpenError kind
        QTest::newRow("regular file") << QByteArray("book.mp3") << -1;
        QTest::newRow("link to a regular file") << QByteArray("link.mp3") << -1;
        QTest::newRow("fifo") << QByteArray("pipe.mp3") << int(RegularFile::OpenError::Kind::notRegular);
        QTest::newRow("link to a fifo") << QByteArray("pipe-link.mp3") << int(RegularFile::OpenError::Kind::notRegular);
        QTest::newRow("folder") << QByteArray("folder") << int(RegularFile::OpenError::Kind::notRegular);
        // Nothing creates this name, so the system's own error is expected, and ENOENT is compared
        // as well as the kind.
        QTest::newRow("missing") << QByteArray("missing.mp3") << int(RegularFile::OpenError::Kind::system);
    }

    void opensRegularFilesOnly()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, expected);
        // A FIFO opened for reading the usual way would wait here for a writer forever.
        try {
            const FileDescriptor file = RegularFile::open(path(name.constData()));
            QCOMPARE(expected, -1);
            // The status flags are read back from the descriptor itself: later reads must block as
            // usual, however the open got past a FIFO.
            QVERIFY((::fcntl(file.get(), F_GETFL) & O_NONBLOCK) == 0);
            // Larger than the five bytes of the file, so extra content would show in the count;
            // the zeros left over end the string for the comparison below.
            char bytes[8] = {};
            QCOMPARE(::read(file.get(), bytes, sizeof bytes), ssize_t(5));
            QCOMPARE(QByteArray(bytes), QByteArray("audio"));
        } catch (const RegularFile::OpenError &error) {
            QCOMPARE(int(error.kind()), expected);
            if (error.kind() == RegularFile::OpenError::Kind::system)
                QCOMPARE(error.errorCode(), ENOENT);
            else
                QCOMPARE(error.description(), QStringLiteral("Not a regular file"));
        }
    }
};

QTEST_GUILESS_MAIN(RegularFileTest)

#include "RegularFileTest.moc"
