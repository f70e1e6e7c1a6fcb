#include "TestSupport.h"
#include "build/PartialFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <unistd.h>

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
        const QByteArray other = path("Book.m4b");
        QVERIFY(TestSupport::writeFileContents(QFile::decodeName(other), "book"));

        files.removeAllForGood();
        QVERIFY(!QFile::exists(QFile::decodeName(writing)));
        QVERIFY(QFile::exists(QFile::decodeName(placed)));
        QCOMPARE(TestSupport::fileContents(QFile::decodeName(other)), QByteArray("book"));

        // A saving that starts after the removal makes no file.
        const QByteArray late = path(".Late.m4b.3.partial");
        errno = 0;
        QCOMPARE(files.create(late), -1);
        QCOMPARE(errno, ECANCELED);
        QVERIFY(!QFile::exists(QFile::decodeName(late)));
    }

    void anExistingFileIsNeitherOpenedNorRemoved()
    {
        PartialFiles files;
        const QByteArray taken = path(".Taken.m4b.4.partial");
        QVERIFY(TestSupport::writeFileContents(QFile::decodeName(taken), "someone else's"));
        errno = 0;
        QCOMPARE(files.create(taken), -1);
        QCOMPARE(errno, EEXIST);
        files.removeAllForGood();
        QCOMPARE(TestSupport::fileContents(QFile::decodeName(taken)), QByteArray("someone else's"));
    }
};

QTEST_GUILESS_MAIN(PartialFilesTest)
#include "PartialFilesTest.moc"
