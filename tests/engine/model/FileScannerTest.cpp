/*
 * Checks a scan of files and folders against real trees on disk: which files are listed as audio,
 * which as skipped, which as misnamed, and in what order. initTestCase builds one shared tree
 * under m_root that the tests then read without changing it; a test that needs odd names, a set
 * creation order or a locked folder makes its own temporary folder. An item that a folder walk
 * leaves out may be listed when it is given directly, so both ways in are tested against the same
 * files.
 */
#include "model/FileScanner.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FileScannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void folderTree();
    void filesGivenDirectly_data();
    void filesGivenDirectly();
    void aFolderGivenAsALinkIsWalked();
    void namesThatAreNotValidUtf8AreReported();
    void keepsTheOrderOfTheGivenItems();
    void listsAFolderInTheByteOrderOfItsNames();
    void unreadableFolderIsPassedOver();
    void endsOnceStopped();

private:
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }
    // One byte is enough for a name with an audio extension, because such a file is listed without
    // its content being valid audio.
    void touch(const QString &relative, const QByteArray &bytes = "x");

    QTemporaryDir m_root;
};

namespace {

QList<QUrl> sortedUrls(QList<QUrl> urls)
{
    std::sort(urls.begin(), urls.end(),
              [](const QUrl &a, const QUrl &b) { return a.toString() < b.toString(); });
    return urls;
}

} // namespace

void FileScannerTest::touch(const QString &relative, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path(relative)).path());
    // A failing QVERIFY returns from touch alone; the test is marked as failed, but initTestCase
    // goes on.
    QVERIFY(TestSupport::writeFileContents(path(relative), bytes));
}

// book/ holds every kind of item the scanner meets; outside/ is reached only through a link.
void FileScannerTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    touch(QStringLiteral("book/01.mp3"));
    touch(QStringLiteral("book/cover.jpg"));
    touch(QStringLiteral("book/notes.txt"), "Read in order.\n");
    touch(QStringLiteral("book/.DS_Store"));
    touch(QStringLiteral("book/.hidden.mp3"));
    // Holds an audio file, yet appears in neither list of folderTree, because the walk passes over
    // hidden folders.
    touch(QStringLiteral("book/.secret/03.mp3"));
    touch(QStringLiteral("book/CD 2/02.FLAC"));
    touch(QStringLiteral("book/CD 2/Bonus.M4b"));
    // The three playlists point to 01.mp3, but a playlist is no audio: they are expected among the
    // skipped files.
    touch(QStringLiteral("book/stream.pls"), "[playlist]\nFile1=01.mp3\nNumberOfEntries=1\nVersion=2\n");
    touch(QStringLiteral("book/stream.asx"), "<asx version=\"3.0\"><entry><ref href=\"01.mp3\"/></entry></asx>\n");
    touch(QStringLiteral("book/list.m3u"), "#EXTM3U\n01.mp3\n");
    touch(QStringLiteral("outside/04.mp3"));
    QString error;
    // Real audio without an extension, so just the content can show what it is; -f names the
    // format the missing extension would have given.
    QVERIFY2(TestSupport::makeSine(path(QStringLiteral("book/speech")), 0.2,
                                   {QStringLiteral("-f"), QStringLiteral("mp3")}, &error),
             qPrintable(error));
    QVERIFY2(TestSupport::makeSine(path(QStringLiteral("book/CD 2/raw")), 0.2,
                                   {QStringLiteral("-f"), QStringLiteral("wav")}, &error),
             qPrintable(error));
    // Links inside book/ stay out of both lists of folderTree, so 01.mp3 is not counted twice and
    // outside/ is not entered.
    QVERIFY(QFile::link(path(QStringLiteral("book/01.mp3")), path(QStringLiteral("book/link.mp3"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("book/linked folder"))));
    // Reading a pipe would block; only regular files may be opened.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("book/pipe.mp3"))).constData(), 0600), 0);
    // The link looks like an mp3 by name, but it leads to the pipe and must be left out even when
    // given directly.
    QVERIFY(QFile::link(path(QStringLiteral("book/pipe.mp3")), path(QStringLiteral("book/pipe link.mp3"))));
}

void FileScannerTest::endsOnceStopped()
{
    std::stop_source stop;
    // The same token before the stop request finds files, so the empty result below comes from the
    // stop.
    QVERIFY(!FileScanner::scan({url(QStringLiteral("book"))}, stop.get_token()).audioFiles.isEmpty());
    stop.request_stop();
    QCOMPARE(FileScanner::scan({url(QStringLiteral("book")), url(QStringLiteral("outside/04.mp3"))}, stop.get_token()),
             FileScanner::Result());
}

void FileScannerTest::folderTree()
{
    const FileScanner::Result result = FileScanner::scan({url(QStringLiteral("book"))});
    QCOMPARE(sortedUrls(result.audioFiles),
             sortedUrls({url(QStringLiteral("book/01.mp3")), url(QStringLiteral("book/speech")),
                         url(QStringLiteral("book/CD 2/02.FLAC")), url(QStringLiteral("book/CD 2/Bonus.M4b")),
                         url(QStringLiteral("book/CD 2/raw"))}));
    QCOMPARE(sortedUrls(result.skippedFiles),
             sortedUrls({url(QStringLiteral("book/cover.jpg")), url(QStringLiteral("book/notes.txt")),
                         url(QStringLiteral("book/stream.pls")), url(QStringLiteral("book/stream.asx")),
                         url(QStringLiteral("book/list.m3u"))}));
    // Depth first: the subfolder's files come together, not mixed with its parent's.
    QList<qsizetype> inSubfolder;
    for (qsizetype i = 0; i < result.audioFiles.size(); ++i) {
        if (result.audioFiles[i].path().contains(QLatin1String("/CD 2/")))
            inSubfolder.append(i);
    }
    // Must come before the next check, since first() and last() need a list that is not empty.
    QCOMPARE(inSubfolder.size(), 3);
    // Three indices in a row span 2: with 01.mp3 at 0 and CD 2 at 1, 2 and 3, the result is 3 - 1.
    QCOMPARE(inSubfolder.last() - inSubfolder.first(), 2);
}

void FileScannerTest::filesGivenDirectly_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("expected"); // 0 neither, 1 audio, 2 skipped
    QTest::newRow("audio by extension") << "book/CD 2/02.FLAC" << 1;
    QTest::newRow("audio by content") << "book/speech" << 1;
    QTest::newRow("text file") << "book/notes.txt" << 2;
    QTest::newRow("playlist") << "book/stream.pls" << 2;
    // Given directly, a hidden audio file is listed, while folderTree leaves the same file out.
    QTest::newRow("hidden audio file") << "book/.hidden.mp3" << 1;
    // A hidden file that is no audio is not even reported as skipped, unlike notes.txt.
    QTest::newRow("hidden other file") << "book/.DS_Store" << 0;
    QTest::newRow("link to a file") << "book/link.mp3" << 1;
    QTest::newRow("link to a pipe") << "book/pipe link.mp3" << 0;
    QTest::newRow("pipe") << "book/pipe.mp3" << 0;
    QTest::newRow("missing path") << "book/missing.mp3" << 0;
}

void FileScannerTest::filesGivenDirectly()
{
    QFETCH(QString, item);
    QFETCH(int, expected);
    const FileScanner::Result result = FileScanner::scan({url(item)});
    // Both lists are compared, so 0 means that both are empty; a link is listed under its own
    // path, not its target's.
    QCOMPARE(result.audioFiles, expected == 1 ? QList<QUrl>{url(item)} : QList<QUrl>{});
    QCOMPARE(result.skippedFiles, expected == 2 ? QList<QUrl>{url(item)} : QList<QUrl>{});
}

// The user named the link, so it is followed; links met inside a folder still are not.
void FileScannerTest::aFolderGivenAsALinkIsWalked()
{
    const FileScanner::Result result = FileScanner::scan({url(QStringLiteral("book/linked folder"))});
    // The file keeps the path through the link rather than the one under outside/.
    QCOMPARE(result.audioFiles, QList<QUrl>{url(QStringLiteral("book/linked folder/04.mp3"))});
}

// Such a name read into text names another file, or none, so it is reported rather than listed.
void FileScannerTest::namesThatAreNotValidUtf8AreReported()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray folder = QFile::encodeName(root.path());
    const auto create = [](const QByteArray &path) {
        // Created through the raw byte path, because some names below hold bytes that are no valid
        // UTF-8 and must reach the file system unchanged.
        const int file = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
        return file >= 0 && ::close(file) == 0;
    };
    QVERIFY(create(folder + "/ok.mp3"));
    QVERIFY(create(folder + "/bad\xff.mp3"));
    QCOMPARE(::mkdir((folder + "/bad\xfe folder").constData(), 0700), 0);
    // Neither listed nor reported itself: the folder's name is reported and the folder is not
    // walked.
    QVERIFY(create(folder + "/bad\xfe folder/1.mp3"));

    const FileScanner::Result inFolder = FileScanner::scan({QUrl::fromLocalFile(root.path())});
    QCOMPARE(inFolder.audioFiles, QList<QUrl>{QUrl::fromLocalFile(root.filePath(QStringLiteral("ok.mp3")))});
    QStringList misnamed = inFolder.misnamedFiles;
    misnamed.sort();
    QCOMPARE(misnamed, (QStringList{QFile::decodeName(folder + "/bad\xfe folder"), QFile::decodeName(folder + "/bad\xff.mp3")}));

    // As a name given on the command line arrives.
    const QString given = QFile::decodeName(folder + "/bad\xff.mp3");
    const FileScanner::Result direct = FileScanner::scan({QUrl::fromLocalFile(given)});
    QCOMPARE(direct.misnamedFiles, QStringList{given});
    QVERIFY(direct.audioFiles.isEmpty());
}

void FileScannerTest::keepsTheOrderOfTheGivenItems()
{
    QCOMPARE(FileScanner::scan({}), FileScanner::Result{});
    // The web address appears in neither list, and 01.mp3, given twice, is listed twice.
    const FileScanner::Result result = FileScanner::scan(
        {url(QStringLiteral("outside")), url(QStringLiteral("book/01.mp3")),
         QUrl(QStringLiteral("https://example.org/01.mp3")), url(QStringLiteral("book/CD 2/02.FLAC")),
         url(QStringLiteral("book/01.mp3"))});
    QCOMPARE(result.audioFiles,
             (QList<QUrl>{url(QStringLiteral("outside/04.mp3")), url(QStringLiteral("book/01.mp3")),
                          url(QStringLiteral("book/CD 2/02.FLAC")), url(QStringLiteral("book/01.mp3"))}));
    QVERIFY(result.skippedFiles.isEmpty());
}

// Whatever order the file system lists them in, and whatever order they were made in: each folder's
// items by the bytes of their names, a subfolder walked where its name falls.
void FileScannerTest::listsAFolderInTheByteOrderOfItsNames()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    // Names compare as bytes, not as numbers or by language: 1.mp3 comes before 10.mp3 because the
    // dot is 0x2E and 0 is 0x30, 10.mp3 before 2.mp3, B before a, and accented letters last, since
    // their UTF-8 bytes start at 0xC3.
    const QStringList inOrder{
        QStringLiteral("01.mp3"), QStringLiteral("1.mp3"), QStringLiteral("10.mp3"), QStringLiteral("11.mp3"),
        QStringLiteral("12.mp3"), QStringLiteral("2.mp3"), QStringLiteral("3.mp3"), QStringLiteral("B.mp3"),
        QStringLiteral("CD 2/a.mp3"), QStringLiteral("CD 2/b.mp3"), QStringLiteral("a.mp3"),
        QStringLiteral("b.mp3"), QStringLiteral("z.mp3"), QString::fromUtf8("\u00c9t\u00e9.mp3"),
        QString::fromUtf8("\u00e9t\u00e9.mp3")};
    // Made in a shuffled order, so neither the order of making nor its reverse is the one asked.
    for (const int at : {5, 12, 0, 9, 3, 14, 7, 1, 11, 6, 13, 2, 8, 10, 4}) {
        // The loop's list holds each index from 0 to 14 once; a name added to inOrder needs its
        // index there, or its file is never made.
        QVERIFY(dir.mkpath(QFileInfo(dir.filePath(inOrder.at(at))).path()));
        QVERIFY(TestSupport::writeFileContents(dir.filePath(inOrder.at(at)), "x"));
    }
    QList<QUrl> expected;
    for (const QString &name : inOrder)
        expected.append(QUrl::fromLocalFile(dir.filePath(name)));
    for (int again = 0; again < 3; ++again)
        QCOMPARE(FileScanner::scan({QUrl::fromLocalFile(root.path())}).audioFiles, expected);
    // Files given one by one keep the order given.
    const QList<QUrl> given{expected.at(12), expected.at(0), expected.at(5)};
    QCOMPARE(FileScanner::scan(given).audioFiles, given);
}

void FileScannerTest::unreadableFolderIsPassedOver()
{
    // For root the mode set below has no effect, so the folder would be walked and the test would
    // fail.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    const auto fileUrl = [&dir](const QString &name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    // Siblings on both sides of the locked folder in whatever order the file system lists them.
    QList<QUrl> readable;
    for (const char letter : QByteArrayLiteral("abcdefgh")) {
        // arg fills both places, so the letter a gives a/a.mp3.
        const QString name = QStringLiteral("%1/%1.mp3").arg(QLatin1Char(letter));
        QVERIFY(dir.mkpath(QString(QLatin1Char(letter))));
        QVERIFY(TestSupport::writeFileContents(dir.filePath(name), "x"));
        readable.append(fileUrl(name));
    }
    QVERIFY(dir.mkpath(QStringLiteral("locked")));
    QVERIFY(TestSupport::writeFileContents(dir.filePath(QStringLiteral("locked/x.mp3")), "x"));
    const QByteArray locked = QFile::encodeName(dir.filePath(QStringLiteral("locked")));
    QCOMPARE(::chmod(locked.constData(), 0), 0);
    // Both scans run before any comparison, because a failing check returns at once and would
    // leave the folder locked, which QTemporaryDir could then not remove.
    const FileScanner::Result nested = FileScanner::scan({QUrl::fromLocalFile(root.path())});
    const FileScanner::Result given = FileScanner::scan({fileUrl(QStringLiteral("locked")), readable.first()});
    QCOMPARE(::chmod(locked.constData(), 0700), 0);
    QCOMPARE(sortedUrls(nested.audioFiles), sortedUrls(readable));
    // The locked folder does not end the scan: the next given item is still listed.
    QCOMPARE(given.audioFiles, QList<QUrl>{readable.first()});
}

QTEST_GUILESS_MAIN(FileScannerTest)
#include "FileScannerTest.moc"
