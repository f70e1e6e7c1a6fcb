/*
 * Runs PartialFiles against real files in a temporary folder: it makes files under partial names,
 * drops some from the object's care, removes the rest, and sweeps a folder for files whose writer
 * is gone. Qt Test runs the test functions in the order of their declaration on a single object,
 * so they share one folder and what one leaves behind is still there for the next. Counts of
 * removed files and folder listings therefore have to hold with those leftovers present.
 */
#include "TestSupport.h"
#include "build/PartialFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Partial names start with a dot, so Hidden is needed to see them, and System to see the pipe.
// Sorting by name lets two listings be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class PartialFilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QByteArray path(const char *name) const { return QFile::encodeName(m_folder.filePath(QString::fromLatin1(name))); }

private Q_SLOTS:
    void removingTakesOnlyTheFilesStillInProgress()
    {
        PartialFiles files;
        const QByteArray writing = path(".Book.m4b.1.partial");
        const QByteArray placed = path(".Book.m4b.2.partial");
        for (const QByteArray &name : {writing, placed}) {
            const int descriptor = files.create(name);
            QVERIFY(descriptor >= 0);
            QCOMPARE(::write(descriptor, "data", 4), ssize_t(4));
            ::close(descriptor);
        }
        // The second one was moved into place meanwhile: what now has its name is not ours.
        files.forget(placed);
        // Never passed to create, so the removal must leave it alone.
        const QByteArray other = path("Book.m4b");
        QVERIFY(TestSupport::writeFileContents(QFile::decodeName(other), "book"));

        // The refusal that follows belongs to this object: later tests still create files through
        // objects of their own.
        files.removeAllForGood();
        QVERIFY(!QFile::exists(QFile::decodeName(writing)));
        QVERIFY(QFile::exists(QFile::decodeName(placed)));
        QCOMPARE(TestSupport::fileContents(QFile::decodeName(other)), QByteArray("book"));

        // A saving that starts after the removal makes no file.
        const QByteArray late = path(".Late.m4b.3.partial");
        // Cleared first, so that the ECANCELED checked below can't be left over from an earlier
        // call.
        errno = 0;
        QCOMPARE(files.create(late), -1);
        QCOMPARE(errno, ECANCELED);
        QVERIFY(!QFile::exists(QFile::decodeName(late)));
    }

    void partialFilesAreNamedForTheirBookAndRecognisedAsOurs()
    {
        const QString first = PartialFiles::pathFor(m_folder.filePath(QStringLiteral("Author - Title.m4b")));
        const QString second = PartialFiles::pathFor(m_folder.filePath(QStringLiteral("Author - Title.m4b")));
        // Two savings of the same book must not share a partial file.
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).path(), m_folder.path());
        const QString name = QFileInfo(first).fileName();
        QVERIFY2(name.startsWith(QLatin1String(".Author - Title.m4b.")) && name.endsWith(QLatin1String(".partial")), qPrintable(name));

        // What a writer killed after its file was made leaves: nobody holds it.
        QVERIFY(TestSupport::writeFileContents(first, "half a book"));
        // Only the first name was written to disk; the second stayed a name. The partial files
        // left by the test before lack the marker in their names and are not counted.
        QCOMPARE(PartialFiles::removeAbandoned(m_folder.path()), 1);
        QVERIFY(!QFile::exists(first));
    }

    void onlyAbandonedPartialFilesOfOursAreRemoved()
    {
        const QString abandoned = QStringLiteral(".Book.m4b.marlowen-0123456789abcdef.partial");
        // Near misses of the abandoned name: no marker at all, digits without the word before
        // them, upper-case digits, 15 digits in place of 16, text after the suffix, no leading
        // dot, no book name, and a finished book.
        const QStringList others = {
            QStringLiteral(".Book.m4b.partial"),
            QStringLiteral(".Book.m4b.0123456789abcdef.partial"),
            QStringLiteral(".Book.m4b.marlowen-0123456789ABCDEF.partial"),
            QStringLiteral(".Book.m4b.marlowen-0123456789abcde.partial"),
            QStringLiteral(".Book.m4b.marlowen-0123456789abcdef.partial.txt"),
            QStringLiteral("Book.m4b.marlowen-0123456789abcdef.partial"),
            QStringLiteral(".marlowen-0123456789abcdef.partial"),
            QStringLiteral("Book.m4b"),
        };
        // Each file holds its own name, so the check after the sweep also notices changed
        // contents.
        for (const QString &name : others + QStringList{abandoned})
            QVERIFY(TestSupport::writeFileContents(m_folder.filePath(name), name.toUtf8()));
        // Entries of our names that are no plain files, or no longer of this folder.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        QVERIFY(TestSupport::writeFileContents(target, "kept"));
        const QString link = QStringLiteral(".Link.m4b.marlowen-1111111111111111.partial");
        QVERIFY(QFile::link(target, m_folder.filePath(link)));
        const QString folder = QStringLiteral(".Folder.m4b.marlowen-2222222222222222.partial");
        QVERIFY(QDir(m_folder.path()).mkdir(folder));
        // Opening a pipe for reading normally blocks until a writer comes, and none does here, so
        // a sweep that did so would hang.
        const QString pipe = QStringLiteral(".Pipe.m4b.marlowen-3333333333333333.partial");
        QCOMPARE(::mkfifo(QFile::encodeName(m_folder.filePath(pipe)).constData(), 0600), 0);

        // A partial file that this process is writing, its descriptor closed, not yet moved.
        PartialFiles files;
        const QString writing = PartialFiles::pathFor(m_folder.filePath(QStringLiteral("Writing.m4b")));
        const int descriptor = files.create(QFile::encodeName(writing));
        QVERIFY(descriptor >= 0);
        QCOMPARE(::close(descriptor), 0);

        // One that another process is writing: it holds the lock until it is killed.
        const QString held = m_folder.filePath(QStringLiteral(".Held.m4b.marlowen-4444444444444444.partial"));
        QVERIFY(TestSupport::writeFileContents(held, "being written"));
        QProcess writer;
        // The shell gets the path as $0 and opens it for appending, which keeps its contents. It
        // prints only after flock succeeds, so the output read below proves the lock is held. The
        // last exec turns the shell into sleep, which keeps descriptor 9; as a child, sleep would
        // outlive the kill and go on holding the lock.
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; echo locked; exec sleep 60"), held});
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readAll(), QByteArray("locked\n"));

        const QStringList before = entries(m_folder.path());
        QCOMPARE(PartialFiles::removeAbandoned(m_folder.path()), 1);
        // Derived from the listing before the sweep, so leftovers of earlier tests cancel out.
        QStringList expected = before;
        expected.removeOne(abandoned);
        QCOMPARE(entries(m_folder.path()), expected);
        for (const QString &name : others)
            QCOMPARE(TestSupport::fileContents(m_folder.filePath(name)), name.toUtf8());
        QCOMPARE(TestSupport::fileContents(target), QByteArray("kept"));

        // Once the other writer is gone and ours is done with its file, both are abandoned.
        writer.kill();
        // The lock goes only when the process has ended, so the sweep must wait for that.
        QVERIFY(writer.waitForFinished(10000));
        // Only the held file counts: the other is still in the care of the files object, though
        // its descriptor is closed, until forget is called.
        QCOMPARE(PartialFiles::removeAbandoned(m_folder.path()), 1);
        QVERIFY(!QFile::exists(held));
        QVERIFY(QFile::exists(writing));
        files.forget(QFile::encodeName(writing));
        QCOMPARE(PartialFiles::removeAbandoned(m_folder.path()), 1);
        QVERIFY(!QFile::exists(writing));
        expected.removeOne(QFileInfo(held).fileName());
        expected.removeOne(QFileInfo(writing).fileName());
        QCOMPARE(entries(m_folder.path()), expected);
    }

    void aMissingFolderRemovesNothing()
    {
        QCOMPARE(PartialFiles::removeAbandoned(m_folder.filePath(QStringLiteral("missing"))), 0);
    }

    void anExistingFileIsNeitherOpenedNorRemoved()
    {
        PartialFiles files;
        const QByteArray taken = path(".Taken.m4b.4.partial");
        QVERIFY(TestSupport::writeFileContents(QFile::decodeName(taken), "someone else's"));
        errno = 0;
        QCOMPARE(files.create(taken), -1);
        QCOMPARE(errno, EEXIST);
        // A create that failed must not have recorded the name, or this would delete another's
        // file.
        files.removeAllForGood();
        QCOMPARE(TestSupport::fileContents(QFile::decodeName(taken)), QByteArray("someone else's"));
    }
};

QTEST_GUILESS_MAIN(PartialFilesTest)
#include "PartialFilesTest.moc"
