#include "base/FileDescriptor.h"
#include "base/Pipe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// The errno and the side ("read" or "write") that a copy from `from` into `to` fails with.
QByteArray copyFailure(const FileDescriptor &from, const FileDescriptor &to)
{
    try {
        from.copyRest(to, 16);
    } catch (const std::system_error &error) {
        return QByteArray::number(error.code().value()) + ' ' + QByteArray(error.what()).split(':').constFirst();
    }
    return "no failure";
}

} // namespace

class FileDescriptorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // More bytes than the buffer holds, so the copy takes several rounds and ends at the pipe's end.
    void copyRestCopiesEverythingLeft()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("copy"));
        QByteArray bytes(10'000, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);

        Pipe pipe = Pipe::create();
        QCOMPARE(pipe.writeEnd.writeAll(bytes), 0);
        pipe.writeEnd.reset();
        const FileDescriptor to(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        QVERIFY(to.isValid());

        QByteArray seen;
        QCOMPARE(pipe.readEnd.copyRest(to, 4096, [&](QByteArrayView chunk) {
            QVERIFY(chunk.size() <= 4096);
            seen.append(chunk);
        }),
                 qint64(bytes.size()));
        QCOMPARE(seen, bytes);
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        QCOMPARE(pipe.readEnd.copyRest(to, 4096), qint64(0));
    }

    void copyRestReportsWhichSideFailed()
    {
        Pipe source = Pipe::create();
        QCOMPARE(source.writeEnd.writeAll("abc"), 0);
        source.writeEnd.reset();
        Pipe target = Pipe::create();
        const QByteArray badDescriptor = QByteArray::number(EBADF);
        // The read end of a pipe cannot be written to, nor its write end read from.
        QCOMPARE(copyFailure(source.readEnd, target.readEnd), badDescriptor + " write");
        QCOMPARE(copyFailure(target.writeEnd, source.readEnd), badDescriptor + " read");
    }
};

QTEST_GUILESS_MAIN(FileDescriptorTest)
#include "FileDescriptorTest.moc"
