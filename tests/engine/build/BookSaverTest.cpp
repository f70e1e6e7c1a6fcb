/*
 * Checks that a finished book reaches its destination folder whole, or that a failure leaves both
 * folders as they were. init() gives each test a fresh workspace holding book.m4b with known
 * bytes, and an empty destination. The tests then call BookSaver and compare the returned URL, the
 * folder listing and the file contents. Tests that need a second file system ask otherVolume() for
 * one and skip when there is none. Some tests take write permission away from a folder, so it has
 * to be given back before the temporary folders are deleted.
 */
#include "TestSupport.h"

#include "build/BookSaver.h"
#include "model/BuildError.h"
#include "model/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Returns 0 when stat fails, so a path that cannot be read compares as a device of its own instead
// of raising an error.
dev_t deviceOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(0);
}

// Hidden entries are listed so that a leftover partial file, whose name starts with a dot, shows
// up in the comparisons. Sorting by name gives the fixed order that the expected lists rely on.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class BookSaverTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_destination;
    std::unique_ptr<QTemporaryDir> m_otherVolume;
    // 300,003 bytes with a distinct ending, so a copy that loses its tail does not compare equal.
    const QByteArray m_bytes = QByteArray(300000, 'x') + "end";

    QString bookPath() const { return m_work->filePath(QStringLiteral("book.m4b")); }
    QUrl book() const { return QUrl::fromLocalFile(bookPath()); }
    QUrl folder() const { return QUrl::fromLocalFile(m_destination->path()); }

    // A folder on another file system than the workspace, or none.
    std::unique_ptr<QTemporaryDir> otherVolume() const
    {
        for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run/user/%1").arg(::getuid()),
                                         QStringLiteral("/var/tmp"), QDir::homePath()}) {
            // A candidate on the workspace's own device would not exercise the path across file
            // systems, so it is passed over along with unwritable ones.
            if (!QFileInfo(candidate).isWritable() || deviceOf(candidate) == deviceOf(m_work->path()))
                continue;
            auto dir = std::make_unique<QTemporaryDir>(candidate + QStringLiteral("/marlowen-test-XXXXXX"));
            if (dir->isValid())
                return dir;
        }
        // Callers must check for null and skip, since a machine may have no second writable file
        // system.
        return nullptr;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Assigning the new folders
    // deletes those of the previous run, so no file carries over.
    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        m_destination = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid() && m_destination->isValid());
        QVERIFY(TestSupport::writeFileContents(bookPath(), m_bytes));
    }

    void cleanup()
    {
        // Runs after failed tests too. Without write permission on the folder, files inside it
        // could not be deleted with the temporary directory.
        if (m_destination)
            QFile::setPermissions(m_destination->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void aStoppedCopyEndsAndLeavesNothing()
    {
        // The stop is requested before the copy begins, so the outcome does not depend on timing.
        std::stop_source stop;
        stop.request_stop();
        const QUrl target = QUrl::fromLocalFile(m_destination->filePath(QStringLiteral("Copy.m4b")));
        QVERIFY_THROWS_EXCEPTION(CancellationError, BookSaver::copyNoReplace(book(), target, stop.get_token()));
        QCOMPARE(entries(m_destination->path()), QStringList());
        QCOMPARE(TestSupport::fileContents(bookPath()), m_bytes);

        // The same target is used again with a token that is never stopped. copyNoReplace()
        // refuses a taken name, so success here also shows that the stopped copy did not keep it.
        BookSaver::copyNoReplace(book(), target, std::stop_source().get_token());
        QCOMPARE(TestSupport::fileContents(target.toLocalFile()), m_bytes);
    }

    void savesUnderTheFirstFreeName()
    {
        const QString taken = m_destination->filePath(QStringLiteral("Author - Title.m4b"));
        QVERIFY(TestSupport::writeFileContents(taken, "older"));
        QVERIFY(TestSupport::writeFileContents(m_destination->filePath(QStringLiteral("Author - Title 2.m4b")), "old"));

        // The plain name and the one ending in 2 are both taken, so the result ends in 3.
        // Numbering starts at 2, because the name without a number counts as the first.
        const QUrl saved = BookSaver::save(book(), folder(), QStringLiteral("Author - Title"));
        QCOMPARE(saved.toLocalFile(), m_destination->filePath(QStringLiteral("Author - Title 3.m4b")));
        QCOMPARE(TestSupport::fileContents(saved.toLocalFile()), m_bytes);
        // save() moves the book: once it succeeds, the workspace no longer holds the file.
        QVERIFY(!QFileInfo::exists(bookPath()));
        QCOMPARE(TestSupport::fileContents(taken), QByteArray("older"));
    }

    void aMissingFolder_data()
    {
        QTest::addColumn<bool>("isFile");
        QTest::newRow("vanished") << false;
        QTest::newRow("a file") << true;
    }

    // A path that does not exist and a path that is a regular file must give the same error, with
    // the path and reason compared as well as the type.
    void aMissingFolder()
    {
        QFETCH(bool, isFile);
        const QString path = m_destination->filePath(QStringLiteral("gone"));
        if (isFile)
            QVERIFY(TestSupport::writeFileContents(path, "file"));
        try {
            BookSaver::save(book(), QUrl::fromLocalFile(path), QStringLiteral("Book"));
            QFAIL("saving must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::destinationNotWritable(path, QStringLiteral("The folder does not exist.")));
        }
        // After a failed save the book is still in the workspace, so the result of the build is
        // not lost.
        QVERIFY(QFileInfo::exists(bookPath()));
    }

    void aFolderThatIsNotWritable()
    {
        // Mode bits do not stop root, so the save would succeed and the test would fail for the
        // wrong reason.
        if (::geteuid() == 0)
            QSKIP("root writes to any folder");
        // Read and execute permission remain, so the folder can still be entered and listed. Only
        // creating an entry in it fails.
        QVERIFY(QFile::setPermissions(m_destination->path(), QFile::ReadOwner | QFile::ExeOwner));
        try {
            BookSaver::save(book(), folder(), QStringLiteral("Book"));
            QFAIL("saving must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::destinationNotWritable(m_destination->path(), QStringLiteral("Permission denied")));
        }
        QVERIFY(QFileInfo::exists(bookPath()));
        QVERIFY(entries(m_destination->path()).isEmpty());
    }

    // place() takes an exact target and picks no other name, so a taken one surfaces as EEXIST.
    // Both files must keep their contents, and nothing may be left beside the existing one.
    void aNameTakenBeforeTheMoveIsNeverReplaced()
    {
        const QString taken = m_destination->filePath(QStringLiteral("Book.m4b"));
        QVERIFY(TestSupport::writeFileContents(taken, "someone else's"));
        try {
            BookSaver::place(book(), QUrl::fromLocalFile(taken));
            QFAIL("the move must fail");
        } catch (const std::system_error &error) {
            QCOMPARE(error.code().value(), EEXIST);
        }
        QCOMPARE(TestSupport::fileContents(taken), QByteArray("someone else's"));
        QCOMPARE(TestSupport::fileContents(bookPath()), m_bytes);
        QCOMPARE(entries(m_destination->path()), QStringList{QStringLiteral("Book.m4b")});
    }

    void savesToAnotherFileSystemThroughAPartialFile()
    {
        const auto other = otherVolume();
        if (!other)
            QSKIP("no second file system is available");
        const QUrl target = QUrl::fromLocalFile(other->path());
        // Guards the premise of the test: if both paths were on one volume, the checks below would
        // pass without a copy across file systems.
        QVERIFY(!BookSaver::sameVolume(book(), target));

        const QUrl saved = BookSaver::save(book(), target, QStringLiteral("Author - Title"));
        QCOMPARE(saved.toLocalFile(), other->filePath(QStringLiteral("Author - Title.m4b")));
        QCOMPARE(TestSupport::fileContents(saved.toLocalFile()), m_bytes);
        // The listing includes hidden files, so a single entry shows that the partial file is gone
        // once the save has finished.
        QCOMPARE(entries(other->path()), QStringList{QStringLiteral("Author - Title.m4b")});
    }

    void aFailureOnAnotherFileSystemLeavesNoPartialFile()
    {
        const auto other = otherVolume();
        if (!other)
            QSKIP("no second file system is available");
        const QString taken = other->filePath(QStringLiteral("Book.m4b"));
        QVERIFY(TestSupport::writeFileContents(taken, "someone else's"));
        QVERIFY_THROWS_EXCEPTION(std::system_error, BookSaver::place(book(), QUrl::fromLocalFile(taken)));
        QCOMPARE(TestSupport::fileContents(taken), QByteArray("someone else's"));
        QCOMPARE(entries(other->path()), QStringList{QStringLiteral("Book.m4b")});

        // A plain return, not a skip, because the first half has already been checked. The rest
        // depends on mode bits, which do not hold root back.
        if (::geteuid() == 0)
            return;
        QVERIFY(QFile::setPermissions(other->path(), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY_THROWS_EXCEPTION(BuildError, BookSaver::save(book(), QUrl::fromLocalFile(other->path()), QStringLiteral("New")));
        // Permission is restored here because cleanup() only handles m_destination, and this
        // folder must be deletable when the test ends.
        QVERIFY(QFile::setPermissions(other->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(entries(other->path()), QStringList{QStringLiteral("Book.m4b")});
    }

    void aNameTakenWhileSavingMakesTheNextOneTried_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::newRow("same file system") << false;
        QTest::newRow("another file system") << true;
    }

    void aNameTakenWhileSavingMakesTheNextOneTried()
    {
        QFETCH(bool, acrossFileSystems);
        const auto other = acrossFileSystems ? otherVolume() : nullptr;
        if (acrossFileSystems && !other)
            QSKIP("no second file system is available");
        const QString target = other ? other->path() : m_destination->path();

        // Another build saves the same title between the choice of the name and the move.
        QStringList chosen;
        // The callback gets each chosen name before the move. On the first call it creates
        // Book.m4b itself, so the move finds the name taken and save() goes on to Book 2.m4b,
        // which the second call leaves free.
        const QUrl saved = BookSaver::save(book(), QUrl::fromLocalFile(target), QStringLiteral("Book"), [&](const QUrl &name) {
            chosen.append(QFileInfo(name.toLocalFile()).fileName());
            if (chosen.size() == 1)
                QVERIFY(TestSupport::writeFileContents(name.toLocalFile(), "another build's"));
        });
        QCOMPARE(chosen, (QStringList{QStringLiteral("Book.m4b"), QStringLiteral("Book 2.m4b")}));
        QCOMPARE(saved.toLocalFile(), target + QStringLiteral("/Book 2.m4b"));
        QCOMPARE(TestSupport::fileContents(saved.toLocalFile()), m_bytes);
        QCOMPARE(TestSupport::fileContents(target + QStringLiteral("/Book.m4b")), QByteArray("another build's"));
        // "Book 2.m4b" comes first because a space sorts before a dot.
        QCOMPARE(entries(target), (QStringList{QStringLiteral("Book 2.m4b"), QStringLiteral("Book.m4b")}));
    }

    void aPartialFileLeftByAnotherBuildBlocksNoName()
    {
        const auto other = otherVolume();
        if (!other)
            QSKIP("no second file system is available");
        // What a build killed while copying leaves, or what one copying right now holds.
        const QString stale = other->filePath(QStringLiteral(".Book.m4b.partial"));
        QVERIFY(TestSupport::writeFileContents(stale, "half a book"));

        // The leftover neither pushes the book to a numbered name nor gets overwritten or deleted.
        const QUrl saved = BookSaver::save(book(), QUrl::fromLocalFile(other->path()), QStringLiteral("Book"));
        QCOMPARE(saved.toLocalFile(), other->filePath(QStringLiteral("Book.m4b")));
        QCOMPARE(TestSupport::fileContents(saved.toLocalFile()), m_bytes);
        QCOMPARE(TestSupport::fileContents(stale), QByteArray("half a book"));
        QCOMPARE(entries(other->path()), (QStringList{QStringLiteral(".Book.m4b.partial"), QStringLiteral("Book.m4b")}));
    }

    void aPartialFileAKilledSaveLeftGoesBeforeTheSave()
    {
        // Here the name carries a tag and 16 hex digits before ".partial". A leftover of this form
        // is removed by the next save, unlike the plain ".Book.m4b.partial" in the test above.
        const QString abandoned = m_destination->filePath(QStringLiteral(".Book.m4b.marlowen-0123456789abcdef.partial"));
        QVERIFY(TestSupport::writeFileContents(abandoned, "half a book"));
        const QUrl saved = BookSaver::save(book(), folder(), QStringLiteral("Book"));
        QCOMPARE(entries(m_destination->path()), QStringList{QStringLiteral("Book.m4b")});
        QCOMPARE(TestSupport::fileContents(saved.toLocalFile()), m_bytes);

        QVERIFY(TestSupport::writeFileContents(abandoned, "half a copy"));
        const QString copy = m_destination->filePath(QStringLiteral("Copy.m4b"));
        // The leftover belongs to Book.m4b while the copy writes Copy.m4b, so the removal is not
        // limited to the name being written. The source stays, as this is a copy.
        BookSaver::copyNoReplace(saved, QUrl::fromLocalFile(copy));
        QCOMPARE(entries(m_destination->path()), (QStringList{QStringLiteral("Book.m4b"), QStringLiteral("Copy.m4b")}));
    }

    void sameVolume()
    {
        QVERIFY(BookSaver::sameVolume(book(), folder()));
        // A path that does not exist, on either side, counts as a different volume.
        QVERIFY(!BookSaver::sameVolume(book(), QUrl::fromLocalFile(m_destination->filePath(QStringLiteral("missing")))));
        QVERIFY(!BookSaver::sameVolume(QUrl::fromLocalFile(m_work->filePath(QStringLiteral("missing"))), folder()));
    }
};

QTEST_GUILESS_MAIN(BookSaverTest)
#include "BookSaverTest.moc"
