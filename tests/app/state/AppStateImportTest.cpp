/*
 * Exercises AppState::addFiles() from the dropped URLs to the finished book. An import scans the
 * URLs, appends pending chapters, has them analysed off the main thread and puts each result into
 * its chapter; an import into an empty book also fills in title, author and cover. Most tests use
 * real audio files made once with FFmpeg, and wait for the import's future before they look at the
 * book, the note, the model signals and the log. Others swap in an analyser or a gate that the
 * test controls, so that a chapter, the book or the whole state can disappear while work is still
 * under way.
 */
#include "EditingFakes.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// Three whole-file chapter marks of one second; the middle one has no title.
const QByteArray threeMarks = ";FFMETADATA1\ntitle=Marked\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
                              // The MPEG-4 muxer writes a mark without a title key wrongly; an empty one it keeps.
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=Closing\n";

// Writes a PNG whatever the suffix of the path. An empty result means that the save failed.
QString writePng(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image.save(path, "png") ? path : QString();
}

// Stands in for a successful analysis where a test's own analyser supplies the results. The tags
// matter because an album tag can become the title of the book.
AudioFileInfo readyInfo(const QUrl &url, const QMap<QString, QString> &tags = {})
{
    return AudioFileInfo(url, 2, AudioFormat::of(AudioFormat::Kind::mp3), QStringLiteral("mp3"), std::nullopt, 44100,
                         2, 128000, tags, false, {});
}

} // namespace

class AppStateImportTest : public QObject
{
    Q_OBJECT

    EditingFakes::Environment m_fakes;
    // Filled once in initTestCase() and only read afterwards. Tests that need other files make a
    // temporary directory of their own, so the counts for the album folder stay the same in any
    // order of tests.
    QTemporaryDir m_fixtures;
    QString m_album;       // "Book One": 01 - One.mp3, 02 - Two.mp3, 10 - Ten.mp3 (tagged), notes.txt, empty/
    QString m_broken;      // random bytes named x.mp3
    QString m_marked;      // an .m4a with three marks

    QString fixture(const QString &name) const { return m_fixtures.filePath(name); }

    // Makes a tagged MP3 of half a second.
    bool makeMP3(const QString &path, const QString &album = QStringLiteral("Book One"),
                 const QString &artist = QStringLiteral("Ann Author"))
    {
        QString error;
        // The import suggests the album tag as the title of the book and the artist tag as its
        // author, which is why both can be set here.
        const bool made = TestSupport::makeSine(
            path, 0.5, {"-c:a", "libmp3lame", "-metadata", "album=" + album, "-metadata", "artist=" + artist}, &error);
        if (!made)
            qWarning() << error;
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
        QVERIFY(m_fixtures.isValid());
        m_album = fixture(QStringLiteral("Book One"));
        // Creates the album folder and its empty subfolder in one call, before any file is written
        // into it.
        QVERIFY(QDir().mkpath(m_album + QStringLiteral("/empty")));
        // Made out of order on purpose for the checks below: the order of creation differs from
        // the expected order One, Two, Ten.
        for (const QString &name : {QStringLiteral("02 - Two.mp3"), QStringLiteral("10 - Ten.mp3"),
                                    QStringLiteral("01 - One.mp3")})
            QVERIFY(makeMP3(m_album + u'/' + name));
        QVERIFY(TestSupport::writeFileContents(m_album + QStringLiteral("/notes.txt"), "Read me.\n"));

        m_broken = fixture(QStringLiteral("x.mp3"));
        // The suffix lets the file pass the scan as audio, so that it fails only in the analysis.
        // The fixed seed gives the same 4096 bytes, filled as 1024 words of four bytes, in every
        // run.
        QByteArray noise(4096, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(TestSupport::writeFileContents(m_broken, noise));

        m_marked = fixture(QStringLiteral("marked.m4a"));
        const QString metadata = fixture(QStringLiteral("marks.ffmetadata"));
        QVERIFY(TestSupport::writeFileContents(metadata, threeMarks));
        QString error;
        // The sound comes from input 0, while tags and chapters come from input 1, the metadata
        // file. Three seconds of sound match the last mark, which ends at 3000 × 1/1000 s.
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=3",
                                         "-f", "ffmetadata", "-i", metadata, "-map", "0:a", "-map_metadata", "1",
                                         "-map_chapters", "1", "-c:a", "aac", m_marked},
                                        &error),
                 qPrintable(error));
    }

    // Tests replace the analyser, the tool lookup and the settings in here; a new environment
    // undoes that for the next test.
    void init() { m_fakes = EditingFakes::Environment(); }

    // The number of added files matters only when nothing was skipped or duplicated: 0 added then
    // gives "No audio files found" and 2 added gives no note. With something skipped, the note
    // appears even if 5 files were added. An empty expected text stands for no note.
    void importNote_data()
    {
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("expected");
        QTest::newRow("skipped only") << 3 << 0 << 0 << "Skipped 3 non-audio files";
        QTest::newRow("one skipped, some added") << 1 << 0 << 5 << "Skipped 1 non-audio file";
        QTest::newRow("one duplicate") << 0 << 1 << 1 << "1 file already in the list";
        QTest::newRow("both") << 2 << 2 << 0 << "Skipped 2 non-audio files · 2 files already in the list";
        QTest::newRow("nothing at all") << 0 << 0 << 0 << "No audio files found";
        QTest::newRow("only added") << 0 << 0 << 2 << "";
    }

    void importNote()
    {
        QFETCH(int, skipped);
        QFETCH(int, duplicates);
        QFETCH(int, added);
        QFETCH(QString, expected);
        const std::optional<QString> note = AppState::importNote(skipped, duplicates, added);
        QCOMPARE(note.value_or(QString()), expected);
        // value_or() makes a missing note look like an empty one, so this line tells them apart.
        QCOMPARE(note.has_value(), !expected.isEmpty());
    }

    // Qt cannot hold such a name, so the file is refused with a note instead of vanishing or
    // failing later as missing.
    void aNameThatIsNotValidUtf8IsNotedAndLeftOut()
    {
        QTemporaryDir folder;
        // The byte 0xE4 followed by a dot is no valid UTF-8 sequence. The path is put together as
        // bytes because a QString could not carry the name unchanged.
        const QByteArray native = QFile::encodeName(folder.path()) + "/Kapitel \xe4.mp3";
        // Created with the system call, which takes the raw bytes. The file stays empty, which
        // does not matter because it is refused for its name.
        const int file = ::open(native.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(file >= 0);
        ::close(file);
        AppState state(m_fakes.make());
        const AppFakes::LogTail log;
        // The folder is given and not the file, so here the scan itself has to come across the bad
        // name.
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(folder.path())})));
        QVERIFY(state.book().chapters.isEmpty());
        QCOMPARE(state.importNote(), QStringLiteral("Left out 1 file whose name is not valid UTF-8"));
        QVERIFY(log.has(QStringLiteral("Cannot import"), {QFile::decodeName(native)}));
        // Given directly, as the command line hands it over with the bad byte replaced.
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(QFile::decodeName(native))})));
        QCOMPARE(state.importNote(), QStringLiteral("Left out 1 file whose name is not valid UTF-8"));
    }

    // The file system reads a name only up to a NUL, so such a path would make a chapter that
    // reads one file under the title of another.
    void aPathWithANulIsRefused_data()
    {
        QTest::addColumn<QUrl>("url");
        const QString one = m_album + QStringLiteral("/01 - One.mp3");
        // A NUL can arrive as a character in the path or as %00 in a URL, which toLocalFile()
        // decodes to the same character.
        QTest::newRow("path") << QUrl::fromLocalFile(one + QChar(0) + QStringLiteral("/etc/passwd"));
        QTest::newRow("URL") << QUrl(QUrl::fromLocalFile(one).toString() + QStringLiteral("%00/etc/passwd"));
    }

    void aPathWithANulIsRefused()
    {
        QFETCH(QUrl, url);
        // Makes sure that QUrl has kept the NUL; without it the row would not test the refusal at
        // all.
        QVERIFY(url.toLocalFile().contains(QChar(0)));
        AppState state(m_fakes.make());
        const AppFakes::LogTail log;
        // The second, sound file shows that only the bad path is left out and the rest of the drop
        // still goes in.
        QVERIFY(waitFor(state.addFiles({url, QUrl::fromLocalFile(m_album + QStringLiteral("/02 - Two.mp3"))})));
        QCOMPARE(titles(state), QStringList({"Two"}));
        const QString text = AppFakes::logSince(log);
        // The NUL is logged as the visible text \x00, so the line shows the whole path and does
        // not end in the middle.
        QVERIFY2(text.contains(QStringLiteral("Cannot import ") + m_album + QStringLiteral("/01 - One.mp3\\x00/etc/passwd")),
                 qPrintable(text));
    }

    void importsAFolderAndFillsTheEmptyBook()
    {
        AppState state(m_fakes.make());
        // Checks the consistency of the model at every change during the import and reports a
        // violation as a test failure.
        QAbstractItemModelTester tester(state.chapters(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(state.chapters(), &QAbstractItemModel::modelReset);
        const AppFakes::LogTail log;

        // The folder yields three MP3 files and notes.txt, and its empty subfolder nothing. With
        // x.mp3 that makes the 4 added and 1 not audio which the log reports.
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(m_album), QUrl::fromLocalFile(m_broken)})));

        // The leading number and dash are not part of a title: "01 - One.mp3" becomes "One". The
        // broken file keeps its row, with the failure as its analysis.
        QCOMPARE(titles(state), (QStringList{"One", "Two", "Ten", "x"}));
        const QList<Chapter> &chapters = state.book().chapters;
        for (qsizetype i = 0; i < 3; ++i)
            QVERIFY2(chapters.at(i).info(), qPrintable(chapters.at(i).title));
        QCOMPARE(chapters.at(3).analysis,
                 (Chapter::Analysis{Chapter::Analysis::Failed{"The audio file could not be decoded."}}));
        QCOMPARE(state.failedCount(), 1);
        QCOMPARE(state.analyzingCount(), 0);
        QCOMPARE(state.importNote(), QStringLiteral("Skipped 1 non-audio file"));
        // Two URLs were dropped, so the title comes from the first file's album tag.
        QCOMPARE(state.book().metadata.title, QStringLiteral("Book One"));
        QCOMPARE(state.book().metadata.author, QStringLiteral("Ann Author"));
        QVERIFY(state.book().metadata.publisher.isEmpty() && !state.book().metadata.year);
        // Views lose selection and scroll position on a reset, so the import has to work with row
        // changes alone.
        QCOMPARE(resets.count(), 0);

        // The cast holds only while the environment still has its default analyser, so it must not
        // be copied into tests that replace it.
        auto *analyzer = static_cast<RecordingAnalyzer *>(m_fakes.analyzer.get());
        // Only four files were analysed, so six is the limit handed to the analyser and not a
        // measured peak.
        QCOMPARE(analyzer->maxConcurrent.load(), 6);
        QVERIFY(!analyzer->calledOnMainThread);

        const QString text = AppFakes::logSince(log);
        QVERIFY2(text.contains("Import: 4 added, 1 not audio, 0 duplicates"), qPrintable(text));
        QVERIFY(text.contains("  + " + m_album + "/01 - One.mp3"));
        QVERIFY(text.contains("Cannot analyze " + m_broken + ": "));
        QVERIFY(text.contains("Metadata suggested from 01 - One.mp3: title \"Book One\", author \"Ann Author\""));
    }

    // With a single folder dropped, its own name becomes the title. The audio file has no album
    // tag and lies one level deeper, so "CD 1" would show up here if the nearest folder were used.
    void titleFromTheDroppedFolder()
    {
        QTemporaryDir directory;
        const QString folder = directory.filePath(QStringLiteral("The Quiet Road"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/CD 1")));
        QVERIFY(TestSupport::makeSine(folder + QStringLiteral("/CD 1/01.mp3"), 0.5, {"-c:a", "libmp3lame"}));
        AppState state(m_fakes.make());
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(folder)})));
        QCOMPARE(state.book().metadata.title, QStringLiteral("The Quiet Road"));
    }

    // Each import replaces the note of the one before: three text files, then an empty folder,
    // then two audio files, which clear it. The signal count goes up by one each time.
    void emptyDropsAndNotes()
    {
        QTemporaryDir directory;
        const QString empty = directory.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        const QStringList texts{directory.filePath("a.txt"), directory.filePath("b.txt"), directory.filePath("c.txt")};
        for (const QString &path : texts)
            QVERIFY(TestSupport::writeFileContents(path, "text\n"));

        AppState state(m_fakes.make());
        QSignalSpy note(&state, &AppState::importNoteChanged);
        QVERIFY(waitFor(state.addFiles(files(texts))));
        QCOMPARE(state.importNote(), QStringLiteral("Skipped 3 non-audio files"));
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(empty)})));
        QCOMPARE(state.importNote(), QStringLiteral("No audio files found"));
        QCOMPARE(note.count(), 2);
        QVERIFY(waitFor(state.addFiles(files({m_album + "/01 - One.mp3", m_album + "/02 - Two.mp3"}))));
        QCOMPARE(state.importNote(), QString());
        QCOMPARE(note.count(), 3);
        QCOMPARE(state.book().chapters.size(), 2);
    }

    void duplicates()
    {
        const QString one = m_album + QStringLiteral("/01 - One.mp3");
        AppState state(m_fakes.make());
        // The same file twice in one drop gives one chapter and counts as one duplicate, not two.
        QVERIFY(waitFor(state.addFiles(files({one, one}))));
        QCOMPARE(state.book().chapters.size(), 1);
        QCOMPARE(state.importNote(), QStringLiteral("1 file already in the list"));

        // The path is spelled differently but names the same file, so the comparison has to work
        // on more than the text of the URL.
        const QString dotted = m_album + QStringLiteral("/./01 - One.mp3");
        const AppFakes::LogTail log;
        QVERIFY(waitFor(state.addFiles(files({dotted, m_album + "/02 - Two.mp3"}))));
        QCOMPARE(titles(state), (QStringList{"One", "Two"}));
        QCOMPARE(state.importNote(), QStringLiteral("1 file already in the list"));
        QVERIFY(AppFakes::logSince(log).contains("Import: 1 added, 0 not audio, 1 duplicates"));
    }

    // Without sorting, the chapters keep the order in which the files were given, here Ten, One,
    // Two.
    void sortWhenAdding_data()
    {
        QTest::addColumn<bool>("sort");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sorted") << true << QStringList{"One", "Two", "Ten"};
        QTest::newRow("scanner's order") << false << QStringList{"Ten", "One", "Two"};
    }

    void sortWhenAdding()
    {
        QFETCH(bool, sort);
        QFETCH(QStringList, expected);
        m_fakes.settings->sort = sort;
        AppState state(m_fakes.make());
        QVERIFY(waitFor(state.addFiles(
            files({m_album + "/10 - Ten.mp3", m_album + "/01 - One.mp3", m_album + "/02 - Two.mp3"}))));
        QCOMPARE(titles(state), expected);
    }

    void embeddedMarksReplaceTheirChapterInOneStep()
    {
        AppState state(m_fakes.make());
        QAbstractItemModelTester tester(state.chapters(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(waitFor(state.addFiles(files({m_album + "/01 - One.mp3"}))));

        // The spies are made after the first import, so the counts below belong to the marked file
        // alone.
        QSignalSpy inserted(state.chapters(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(state.chapters(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(state.chapters(), &QAbstractItemModel::modelReset);
        QSignalSpy book(&state, &AppState::bookChanged);
        const AppFakes::LogTail log;
        QVERIFY(waitFor(state.addFiles(files({m_marked}))));

        // The mark without a title is named by its place in its own file: it is the second mark,
        // although it is the third row of the list.
        QCOMPARE(titles(state), (QStringList{"One", "Opening", "Chapter 2", "Closing"}));
        for (const Chapter &chapter : state.book().chapters)
            QVERIFY(chapter.info());
        // The mark runs from 1000 to 2000 in units of 1/1000 s, which gives seconds 1 to 2.
        QCOMPARE(state.book().chapters.at(2).segment, (Chapter::Segment{1, 2}));
        // The pending row is appended, then grows into three: two insertions in all, no removal.
        QCOMPARE(inserted.count(), 2);
        // The arguments of rowsInserted are parent, first and last. The pending row 1 becomes
        // "Opening" in place, and the other two marks are inserted as rows 2 and 3.
        QCOMPARE(inserted.at(1).at(1).toInt(), 2);
        QCOMPARE(inserted.at(1).at(2).toInt(), 3);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(resets.count(), 0);
        // One change for the pending chapter and one for its result; the three chapters do not
        // appear one by one.
        QCOMPARE(book.count(), 2);
        QVERIFY(AppFakes::logSince(log).contains("marked.m4a: 3 chapters read from the file"));
        // The book was not empty: its title stays the first import's, not the marked file's.
        QCOMPARE(state.book().metadata.title, QStringLiteral("Book One"));
    }

    void imagesOnlyChangeTheCover()
    {
        QTemporaryDir directory;
        const QString first = writePng(directory.filePath("back.png"), {300, 300});
        const QString second = writePng(directory.filePath("cover.png"), {700, 700});
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        AppState state(m_fakes.make());
        // A path that does not exist leaves a note behind, so that the test can see the images
        // leave it alone.
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(directory.filePath("nothing-here"))})));
        QCOMPARE(state.importNote(), QStringLiteral("No audio files found"));

        QSignalSpy note(&state, &AppState::importNoteChanged);
        QSignalSpy chapters(&state, &AppState::chaptersChanged);
        QSignalSpy cover(&state, &AppState::coverChanged);
        const AppFakes::LogTail log;
        // Of several images given directly, the first one is taken, even though the second is
        // called cover.png. The sizes 300 and 700 tell them apart.
        QVERIFY(waitFor(state.addFiles(files({first, second}))));
        // Polled instead of compared at once, so the test does not depend on the import's future
        // also waiting for the cover.
        QTRY_COMPARE_WITH_TIMEOUT(cover.count(), 1, 30000);
        QCOMPARE(state.book().cover->pixelWidth, 300);
        QCOMPARE(m_fakes.normaliser->calls(), 1);
        QCOMPARE(note.count(), 0);
        QCOMPARE(chapters.count(), 0);
        QCOMPARE(state.importNote(), QStringLiteral("No audio files found"));
        const QString text = AppFakes::logSince(log);
        QVERIFY(!text.contains("Import:"));
        QVERIFY2(text.contains("Cover from " + first + ": 300×300 → 300², none"), qPrintable(text));
    }

    // Each entry is a file name and the side of a square image, joined by a colon. In a folder, a
    // file named cover is preferred to the booklet, although it comes later in the alphabet;
    // without one, another image serves.
    void coverBesideTheAudio_data()
    {
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<int>("expectedSide");
        QTest::newRow("named cover") << QStringList{"booklet.png:500", "cover.png:640"} << 640;
        QTest::newRow("first image") << QStringList{"booklet.png:500"} << 500;
        QTest::newRow("no image") << QStringList{} << 0;
    }

    void coverBesideTheAudio()
    {
        QFETCH(QStringList, images);
        QFETCH(int, expectedSide);
        QTemporaryDir directory;
        QVERIFY(makeMP3(directory.filePath("01.mp3")));
        for (const QString &image : images) {
            const QStringList parts = image.split(u':');
            const int side = parts.at(1).toInt();
            QVERIFY(!writePng(directory.filePath(parts.at(0)), {side, side}).isEmpty());
        }
        AppState state(m_fakes.make());
        QSignalSpy cover(&state, &AppState::coverChanged);
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(directory.path())})));
        // Without an image there will be no signal to wait for. The call count shows that no load
        // was even begun.
        if (expectedSide == 0) {
            QCOMPARE(m_fakes.normaliser->calls(), 0);
            QVERIFY(!state.book().cover);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(cover.count(), 1, 30000);
        QCOMPARE(state.book().cover->pixelWidth, expectedSide);
    }

    void embeddedArtworkComesBeforeACoverFile()
    {
        QTemporaryDir directory;
        const QString art = writePng(directory.filePath("art.png"), {320, 320});
        QVERIFY(!art.isEmpty());
        const QString song = directory.filePath("01.mp3");
        QString error;
        // The image goes into the MP3 as an attached picture, which makes it artwork of the file
        // instead of a video track.
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-i", art, "-map", "0:a", "-map",
                                         "1:v", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic",
                                         "-id3v2_version", "3", song},
                                        &error),
                 qPrintable(error));
        // The source image has to go, or it would be a second candidate beside the audio. After
        // this, a cover 320 wide can only come from inside the MP3.
        QVERIFY(QFile::remove(art));
        QVERIFY(!writePng(directory.filePath("cover.png"), {900, 900}).isEmpty());

        AppState state(m_fakes.make());
        QSignalSpy cover(&state, &AppState::coverChanged);
        const AppFakes::LogTail log;
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(directory.path())})));
        // One change and one normaliser call together show that cover.png was not loaded first and
        // then replaced, or the other way round.
        QCOMPARE(cover.count(), 1);
        QCOMPARE(state.book().cover->pixelWidth, 320);
        QCOMPARE(m_fakes.normaliser->calls(), 1);
        QVERIFY(AppFakes::logSince(log).contains("Cover from artwork of 01.mp3: 320×320 → 320², none"));
    }

    void aSecondImportNeverChangesTheDetails()
    {
        QTemporaryDir directory;
        const QString other = directory.filePath("other.mp3");
        QVERIFY(makeMP3(other, QStringLiteral("Another Book"), QStringLiteral("Bea Writer")));
        AppState state(m_fakes.make());
        QVERIFY(waitFor(state.addFiles(files({m_album + "/01 - One.mp3"}))));
        QCOMPARE(state.book().metadata.author, QStringLiteral("Ann Author"));
        // The author is emptied as a user might do it. The second import must respect that and not
        // take the empty field as one still to be filled.
        state.details()->setValue(BookDetails::Key::author, QString());
        const Audiobook before = state.book();

        QVERIFY(waitFor(state.addFiles(files({other}))));
        QCOMPARE(state.book().chapters.size(), 2);
        QCOMPARE(state.book().metadata, before.metadata);
    }

    void addingIsRefusedWhileASheetIsShown()
    {
        AppState state(m_fakes.make());
        // The review phase of a build counts as a shown sheet. The returned future still finishes;
        // the refusal shows only in the beep and in the unchanged book.
        state.buildSession()->setBuildPhase(BuildPhase{BuildPhase::Reviewing{}});
        QVERIFY(waitFor(state.addFiles(files({m_album + "/01 - One.mp3"}))));
        QCOMPARE(m_fakes.beep->count, 1);
        QVERIFY(state.book().chapters.isEmpty());
    }

    void lateResultOfARemovedChapterIsIgnored()
    {
        // This analyser reports nothing until the test calls deliver(), which leaves time to edit
        // the book in between.
        auto analyzer = std::make_shared<ManualAnalyzer>();
        m_fakes.analyzer = analyzer;
        const QString one = m_album + "/01 - One.mp3", two = m_album + "/02 - Two.mp3";
        AppState state(m_fakes.make());
        const QFuture<void> import = state.addFiles(files({one, two}));
        // Once the batch has started, the pending chapters are in the book and their ids can be
        // noted.
        QTRY_COMPARE_WITH_TIMEOUT(analyzer->batchCount(), 1, 30000);
        const QList<Chapter> pending = state.book().chapters;
        QCOMPARE(pending.size(), 2);
        QCOMPARE(state.analyzingCount(), 2);

        state.chapterEditing()->setSelection({pending.at(0).id});
        state.chapterEditing()->removeSelectedChapters();
        // Made after the removal, so that it counts only the two deliveries: the one for the
        // removed chapter changes nothing, the other changes the book once.
        QSignalSpy book(&state, &AppState::bookChanged);
        analyzer->deliver(QUrl::fromLocalFile(one), readyInfo(QUrl::fromLocalFile(one)));
        analyzer->deliver(QUrl::fromLocalFile(two), AudioAnalysisError::noAudioStream());
        QVERIFY(waitFor(import));

        QCOMPARE(book.count(), 1);
        QCOMPARE(state.book().chapters.size(), 1);
        // The result goes into the pending chapter with the same id. A new chapter in its place
        // would lose whatever refers to that id, such as the selection.
        QCOMPARE(state.book().chapters.at(0).id, pending.at(1).id);
        QCOMPARE(state.book().chapters.at(0).analysis,
                 (Chapter::Analysis{Chapter::Analysis::Failed{"The file contains no audio."}}));
        // The only chapter failed: nothing is filled in.
        QCOMPARE(state.book().metadata.title, QString());
    }

    // The application ends while files are still being analysed: the import's future ends too,
    // cancelled, instead of waiting for a state that is gone.
    void anImportUnderWayEndsWithItsState()
    {
        auto analyzer = std::make_shared<ManualAnalyzer>();
        m_fakes.analyzer = analyzer;
        auto state = std::make_unique<AppState>(m_fakes.make());
        const QFuture<void> import = state->addFiles(files({m_album + "/01 - One.mp3"}));
        // Waits until the analyser holds the file, so the state is destroyed in the middle of the
        // analysis and not before it.
        QTRY_COMPARE_WITH_TIMEOUT(analyzer->batchCount(), 1, 30000);
        state.reset();
        QTRY_VERIFY_WITH_TIMEOUT(import.isFinished(), 5000);
        QVERIFY(import.isCanceled());
    }

    // A new book drops whatever the previous one still had under way.
    void newBookDropsTheScanOfTheOldOne()
    {
        AppState state(m_fakes.make());
        QSignalSpy chapters(&state, &AppState::chaptersChanged);
        const QFuture<void> import = state.addFiles({QUrl::fromLocalFile(m_album)});
        // The book is still untouched, so it is replaced at once, before the scan can report.
        QVERIFY(waitFor(state.newAudiobook()));
        // Although its result is dropped, the import's future has to finish, or a caller waiting
        // for it would hang.
        QVERIFY(waitFor(import));
        QCOMPARE(chapters.count(), 0);
        QVERIFY(state.book().chapters.isEmpty());
        QCOMPARE(state.importNote(), QString());
    }

    void newBookDropsTheAnalysisOfTheOldOne()
    {
        auto analyzer = std::make_shared<ManualAnalyzer>();
        m_fakes.analyzer = analyzer;
        const QString one = m_album + "/01 - One.mp3";
        AppState state(m_fakes.make());
        const QFuture<void> import = state.addFiles(files({one}));
        QTRY_COMPARE_WITH_TIMEOUT(analyzer->batchCount(), 1, 30000);
        const QFuture<void> reset = state.newAudiobook();
        // The pending chapter already counts as content, so this time the new book has to be
        // confirmed, unlike in the test of the scan.
        QVERIFY(m_fakes.prompts->newBookAnswer);
        m_fakes.prompts->newBookAnswer(true);
        QVERIFY(waitFor(reset));
        QVERIFY(state.book().chapters.isEmpty());

        QSignalSpy book(&state, &AppState::bookChanged);
        // The album tag would become the title "Old Book" if the late result still reached the new
        // book.
        analyzer->deliver(QUrl::fromLocalFile(one), readyInfo(QUrl::fromLocalFile(one), {{"album", "Old Book"}}));
        QVERIFY(waitFor(import));
        QCOMPARE(book.count(), 0);
        // Compares with a default book, so that a trace left in any compared field is noticed.
        QCOMPARE(state.book(), Audiobook());
    }

    void newBookDropsTheCoverOfTheOldOne()
    {
        QTemporaryDir directory;
        const QString image = writePng(directory.filePath("cover.png"), {200, 200});
        const std::shared_ptr<Gate> gate = m_fakes.normaliser->addGate();
        AppState state(m_fakes.make());
        const QFuture<void> load = state.setCover(QUrl::fromLocalFile(image));
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes.normaliser->calls(), 1, 30000);
        // No question is asked here: the cover is still held at the gate, so the book is as yet
        // untouched.
        QVERIFY(waitFor(state.newAudiobook()));
        // Opened only after the new book is in place, so the old cover finishes late and has to be
        // dropped.
        gate->open();
        QVERIFY(waitFor(load));
        QVERIFY(!state.book().cover);
        QCOMPARE(state.coverNote(), QString());
    }

    // An analysis that stops as a whole (no thread could be made, say) fails the files it never
    // reached; none stays pending.
    void anAnalysisThatStopsFailsTheRest()
    {
        // Reports a result for the first file only and then throws, which leaves the other files
        // without any result.
        struct StoppingAnalyzer : AppEnvironment::Analyzer
        {
            void analyze(const FFmpegTools &, const QList<QUrl> &files, int,
                         const AudioAnalyzer::ResultHandler &onResult, std::stop_token) override
            {
                onResult(files.first(), readyInfo(files.first(), {{"album", "Half Done"}}));
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
        };
        m_fakes.analyzer = std::make_shared<StoppingAnalyzer>();
        AppState state(m_fakes.make());
        const AppFakes::LogTail log;

        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(m_album)})));

        const QList<Chapter> &chapters = state.book().chapters;
        QCOMPARE(chapters.size(), 3);
        QVERIFY(chapters.at(0).info());
        for (qsizetype i = 1; i < 3; ++i)
            QCOMPARE(chapters.at(i).analysis,
                     (Chapter::Analysis{Chapter::Analysis::Failed{"The audio file could not be decoded."}}));
        QCOMPARE(state.analyzingCount(), 0);
        // Of the three chapters, the first had its result before the exception and keeps it; the
        // other two are failed by the import itself.
        QCOMPARE(state.failedCount(), 2);
        // One successful file is enough to fill in the details, even when the analysis ends early.
        QCOMPARE(state.book().metadata.title, QStringLiteral("Half Done"));
        const QString text = AppFakes::logSince(log);
        QVERIFY2(log.has(QStringLiteral("Analysis stopped")), qPrintable(text));
        QVERIFY(text.contains("Cannot analyze " + m_album + "/10 - Ten.mp3: "));
    }

    void missingToolsFailEveryChapter()
    {
        // The lookup fails while the state is being made. The state must still come up, only
        // without tools.
        m_fakes.locateTools = []() -> FFmpegTools { throw FFmpegTools::LocateError("/nowhere/ffprobe"); };
        AppState state(m_fakes.make());
        QVERIFY(!state.tools());
        // The files are still listed, each with a message about the missing engine instead of one
        // about decoding, since the files themselves are not at fault.
        QVERIFY(waitFor(state.addFiles({QUrl::fromLocalFile(m_album)})));
        QCOMPARE(state.book().chapters.size(), 3);
        for (const Chapter &chapter : state.book().chapters)
            QCOMPARE(chapter.analysis, (Chapter::Analysis{
                                           Chapter::Analysis::Failed{"The audio engine is missing. Reinstall the app."}}));
        QCOMPARE(state.book().metadata.title, QString());
    }

    // A long build may hold every thread of the global pool; the import must not wait for them.
    void importsWhileTheGlobalPoolIsBusy()
    {
        QThreadPool *global = QThreadPool::globalInstance();
        Gate release;
        // One blocked task for each thread the pool may have, so that nothing else queued there
        // could start.
        for (int i = 0; i < global->maxThreadCount(); ++i)
            global->start([&release] { release.wait(); });
        AppState state(m_fakes.make());
        const QFuture<void> import = state.addFiles({QUrl::fromLocalFile(m_album)});
        // Kept in a variable because a failing check returns from the test at once. The tasks hold
        // a reference to the local gate, so it must be opened and the pool drained before anything
        // may return.
        const bool finished = waitFor(import);
        release.open();
        global->waitForDone();
        QVERIFY(finished);
        QCOMPARE(state.analyzingCount(), 0);
        QCOMPARE(state.book().chapters.size(), 3);
    }
};

QTEST_MAIN(AppStateImportTest)
#include "AppStateImportTest.moc"
