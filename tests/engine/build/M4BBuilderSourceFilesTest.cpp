/*
 * Changes a source between its analysis and the build, or puts a playlist in its place, and checks
 * the error that the build ends with. Sources are made once in a shared folder; a test copies the
 * ones it needs into its own folder, analyses the copies there and alters one of them. The build
 * then runs in a thread watched by a timer, so that a hang becomes a test failure and does not
 * stall the run. What it threw comes back as an exception pointer and is matched against the
 * chapter that was altered.
 */
#include "TestSupport.h"

#include "model/BuildError.h"
#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"
#include "model/CancellationError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <stop_token>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(EncodingSettings::Policy)

// Books built by the real engine from sources that are no longer what was analysed and reviewed:
// cut, grown, replaced or deleted since, swapped for a FIFO or a device, or never audio at all but a
// playlist naming another file. The chapter of such a source fails, no book is written, and the
// build never waits on what it reads.
namespace {

// The first three leave a regular file with its old times at the path; the last three leave a link
// to something else, or nothing.
enum class Change { cut, appended, replaced, fifo, device, deleted };

// Hidden entries count too, so a leftover whose name starts with a dot is seen. A folder that does
// not exist gives an empty list as well.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

using TestSupport::readyChapter;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace that holds Change, because the macro
// specialises a Qt template. It lets the value travel through a data column.
Q_DECLARE_METATYPE(Change)

class M4BBuilderSourceFilesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString source(const QString &name) const { return m_sources.filePath(name); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl destination() const { return QUrl::fromLocalFile(path(QStringLiteral("out"))); }
    M4BBuilder builder() const
    {
        return M4BBuilder(TestSupport::tools(), QUrl::fromLocalFile(path(QStringLiteral("work"))));
    }

    // A copy of the source `name` in this test's folder, analysed there.
    AudioFileInfo analysedCopy(const QString &name) const
    {
        const QString copy = path(name);
        // QVERIFY cannot be used here, as it returns without a value; a failed copy ends the whole
        // run instead.
        if (!QFile::copy(source(name), copy))
            qFatal("cannot copy %s", qPrintable(name));
        // The copy is analysed at its own path, so the info describes the very file that change()
        // alters later and not the shared source.
        return AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(copy));
    }

    // Changes the file after its analysis. A cut or grown file keeps its modification time, and a
    // replacement has the same size and time too: only the size, or which file it is, tells.
    void change(const QString &file, Change how)
    {
        struct stat before{};
        QCOMPARE(::stat(native(file).constData(), &before), 0);
        // Both times are read before the change, to the nanosecond, and put back by utimensat at
        // the end.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        const QString other = file + QStringLiteral(".other");
        switch (how) {
        case Change::cut:
            QCOMPARE(::truncate(native(file).constData(), before.st_size / 2), 0);
            break;
        case Change::appended: {
            QFile grown(file);
            QVERIFY(grown.open(QIODevice::Append));
            // The old bytes stay as they were in front; a quarter of their number follows as
            // zeros.
            QCOMPARE(grown.write(QByteArray(before.st_size / 4, '\0')), before.st_size / 4);
            break;
        }
        case Change::replaced: {
            // The same bytes but for a stretch of the audio in the middle, silenced.
            QByteArray bytes = TestSupport::fileContents(file);
            bytes.replace(bytes.size() / 2, 64, QByteArray(64, '\0'));
            QVERIFY(TestSupport::writeFileContents(other, bytes));
            // The rename puts a different file at the old path, with the same size. Writing the
            // bytes in place would have kept the file's identity, and that is the one thing this
            // case is meant to change.
            QCOMPARE(::rename(native(other).constData(), native(file).constData()), 0);
            break;
        }
        case Change::fifo:
            // Opening a FIFO for reading normally waits until someone opens it for writing, and
            // nobody does here. A build that opened the path without a look at its type would
            // hang.
            QCOMPARE(::mkfifo(native(other).constData(), 0600), 0);
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::link(other, file));
            // This case and the two below leave before the times are put back: utimensat would
            // follow a link to its target, and it would fail on a deleted path.
            return;
        case Change::device:
            QVERIFY(QFile::remove(file));
            // The device never comes to an end, so a build that simply read on would not finish by
            // itself.
            QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), file));
            return;
        case Change::deleted:
            QVERIFY(QFile::remove(file));
            return;
        }
        QCOMPARE(::utimensat(AT_FDCWD, native(file).constData(), times, 0), 0);
    }

    // Builds `chapters` and gives what the build threw. A build still going after a minute is
    // stopped, and one that a stop does not end either is let go by opening any FIFO it waits on.
    std::exception_ptr buildFailure(const QList<Chapter> &chapters, EncodingSettings::Policy policy)
    {
        Audiobook book;
        book.metadata.title = QStringLiteral("Changed");
        book.metadata.author = QStringLiteral("Ann Author");
        book.chapters = chapters;
        EncodingSettings settings;
        settings.policy = policy;
        std::stop_source stop;
        std::exception_ptr failure;
        // Set as the very last step of the thread, after `failure`, and polled by the loops below,
        // which can thus give up on a build where a plain join would wait forever.
        std::atomic<bool> ended = false;
        std::jthread build([&] {
            try {
                builder().build(book, settings, destination(), {}, stop.get_token());
            } catch (...) {
                failure = std::current_exception();
            }
            ended = true;
        });
        QElapsedTimer timer;
        timer.start();
        while (!ended && timer.elapsed() < 60'000)
            QThread::msleep(20);
        if (!ended) {
            // The first 60 s belong to the build alone; after the stop it gets about 10 s more to
            // obey.
            stop.request_stop();
            while (!ended && timer.elapsed() < 70'000)
                QThread::msleep(20);
        }
        // Noted before the FIFOs are opened, since opening them may be what ends the build, and
        // the warning below would then be lost.
        const bool stopped = !ended;
        for (const QString &name : entries(m_dir->path())) {
            // Opening for writing frees a reader that waits on a FIFO, and the close then gives it
            // the end of its input. O_NONBLOCK makes the open fail at once when no reader is
            // there, so this loop cannot hang in its turn. Regular files are opened without being
            // truncated and keep their contents.
            const int fd = ::open(native(path(name)).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        build.join();
        if (stopped)
            qWarning("The build did not end, nor did a stop end it.");
        // A build that used up its minute gives null even if it threw, because its error may then
        // come from the stop and not from the source.
        if (!failure || timer.elapsed() >= 60'000)
            return nullptr;
        return failure;
    }

    void expectChapterFailure(const std::exception_ptr &failure, const QString &title, const QString &fileName,
                              const QString &details)
    {
        // Null stands for both cases, a build that succeeded and one that had to be stopped.
        QVERIFY2(failure, "The build made a book, or did not end by itself.");
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(title, fileName, details));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // A failed build must leave neither a book nor a part of one, and nothing of its own in
        // the work folder either.
        QCOMPARE(entries(destination().toLocalFile()), QStringList());
        QCOMPARE(entries(path(QStringLiteral("work"))), QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QString error;
        const auto sine = [&](const QString &name, double seconds, const QStringList &codec) {
            return TestSupport::makeSine(source(name), seconds, codec + QStringList{"-ac", "2"}, &error);
        };
        const QStringList aac = {"-c:a", "aac", "-b:a", "96k"};
        QVERIFY2(sine(QStringLiteral("a.m4a"), 3, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("b.m4a"), 2, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("c.mp3"), 2, {"-c:a", "libmp3lame", "-b:a", "96k"}), qPrintable(error));
        // Long enough for a transcode in stretches on two cores or more.
        QVERIFY2(sine(QStringLiteral("long.m4a"), 250, {"-c:a", "aac", "-b:a", "32k"}), qPrintable(error));
        // A real, playable stream, of a kind that an HLS playlist can name as a segment. A tool
        // that followed the reference would find audio, so the refusal cannot be put down to a bad
        // target.
        QVERIFY2(sine(QStringLiteral("secret.ts"), 2, aac), qPrintable(error));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(destination().toLocalFile()));
    }

    // The builds here are expected to fail, so this holds the failure paths to ending their tools
    // as well.
    void cleanup() { QVERIFY(TestSupport::childProcesses().isEmpty()); }

    void aSourceThatChangedAfterItsAnalysisFailsItsChapter_data()
    {
        QTest::addColumn<QStringList>("files");
        // Index into the files of the row, not a chapter number: 1 means the second file, titled
        // "Chapter 2".
        QTest::addColumn<int>("changed");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<Change>("how");
        QTest::addColumn<QString>("details");
        const QString changedFile = QStringLiteral("The file changed after it was added.");
        const QString notRegular = QStringLiteral("Not a regular file");
        // The index picks the file by the way the build treats it. In the hybrid rows, 2 is b.m4a,
        // whose audio is copied, and 1 is the MP3, which is encoded on its own.
        const struct
        {
            const char *mode;
            QStringList files;
            int changed;
            EncodingSettings::Policy policy;
        } modes[] = {
            {"passthrough", {"a.m4a", "b.m4a"}, 1, EncodingSettings::Policy::automatic},
            {"hybrid, a copied file", {"a.m4a", "c.mp3", "b.m4a"}, 2, EncodingSettings::Policy::automatic},
            {"hybrid, a file encoded on its own", {"a.m4a", "c.mp3", "b.m4a"}, 1, EncodingSettings::Policy::automatic},
            {"transcode, one encoder", {"a.m4a", "c.mp3"}, 1, EncodingSettings::Policy::alwaysReencode},
            {"transcode in stretches", {"long.m4a", "c.mp3"}, 1, EncodingSettings::Policy::alwaysReencode},
        };
        const struct
        {
            const char *name;
            Change how;
            QString details;
        } changes[] = {
            {"cut", Change::cut, changedFile},
            {"appended", Change::appended, changedFile},
            {"replaced", Change::replaced, changedFile},
            {"swapped for a FIFO", Change::fifo, notRegular},
            {"swapped for a device", Change::device, notRegular},
            {"deleted", Change::deleted, QStringLiteral("The file is no longer there.")},
        };
        // Every mode meets every change: five modes times six changes give thirty rows.
        for (const auto &mode : modes) {
            for (const auto &change : changes)
                QTest::addRow("%s, %s", mode.mode, change.name)
                    << mode.files << mode.changed << mode.policy << change.how << change.details;
        }
    }

    void aSourceThatChangedAfterItsAnalysisFailsItsChapter()
    {
        QFETCH(QStringList, files);
        QFETCH(int, changed);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(Change, how);
        QFETCH(QString, details);
        QList<Chapter> chapters;
        for (qsizetype i = 0; i < files.size(); ++i)
            chapters.append(readyChapter(analysedCopy(files[i]), QStringLiteral("Chapter %1").arg(i + 1)));
        // Comes after all files have been analysed, so the chapters describe the sources as they
        // were before.
        change(path(files[changed]), how);
        const std::exception_ptr failure = buildFailure(chapters, policy);
        expectChapterFailure(failure, QStringLiteral("Chapter %1").arg(changed + 1), files[changed], details);
    }

    // A file named as audio whose bytes name another file: the tools read the file the user chose
    // and that file alone, whatever its analysis once said.
    void aSourceThatNamesAnotherFileIsNeverReadAsThatFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        // The absolute path of the real audio goes into the playlist and the script, so the
        // reference would lead to it from any working folder.
        const QByteArray secret = native(source(QStringLiteral("secret.ts")));
        const QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + secret + "\n#EXT-X-ENDLIST\n";
        const QByteArray list = "ffconcat version 1.0\nfile '" + secret + "'\n";
        // Under the automatic policy the file, said to be MP3, is encoded on its own beside the
        // AAC chapter; under the other policy both chapters are transcoded. Each kind of text goes
        // through both ways.
        QTest::newRow("an HLS playlist, encoded on its own") << playlist << EncodingSettings::Policy::automatic;
        QTest::newRow("an HLS playlist, transcoded") << playlist << EncodingSettings::Policy::alwaysReencode;
        QTest::newRow("a concat script, encoded on its own") << list << EncodingSettings::Policy::automatic;
        QTest::newRow("a concat script, transcoded") << list << EncodingSettings::Policy::alwaysReencode;
    }

    void aSourceThatNamesAnotherFileIsNeverReadAsThatFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(EncodingSettings::Policy, policy);
        // An info that says MP3, as an analysis of another file would; no stamp holds the build back.
        AudioFileInfo info = analysedCopy(QStringLiteral("c.mp3"));
        // Codec and duration stay those of c.mp3 while the path now leads to the text file, so the
        // build handles it as an MP3 chapter.
        info.url = QUrl::fromLocalFile(path(QStringLiteral("chapter-02.mp3")));
        info.filename = QStringLiteral("chapter-02.mp3");
        info.stamp.reset();
        QVERIFY(TestSupport::writeFileContents(info.url.toLocalFile(), contents));
        const QList<Chapter> chapters = {readyChapter(analysedCopy(QStringLiteral("a.m4a")), QStringLiteral("One")),
                                         readyChapter(info, QStringLiteral("Two"))};
        const std::exception_ptr failure = buildFailure(chapters, policy);
        QVERIFY2(failure, "The build made a book, or did not end by itself.");
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            // The parts are compared one by one because the details hold the tool's own output, of
            // which only one phrase is fixed.
            QCOMPARE(error.kind(), BuildError::Kind::decodingFailed);
            QCOMPARE(error.chapterTitle(), QStringLiteral("Two"));
            QCOMPARE(error.fileName(), QStringLiteral("chapter-02.mp3"));
            // This is the message of FFmpeg's format library when the detected format is not on
            // the list it was given. It shows that the file was refused for what it is, and not
            // because the file it names could not be opened.
            QVERIFY2(error.details().contains(QStringLiteral("Format not on whitelist")), qPrintable(error.details()));
        }
        QCOMPARE(entries(destination().toLocalFile()), QStringList());
    }
};

QTEST_GUILESS_MAIN(M4BBuilderSourceFilesTest)
#include "M4BBuilderSourceFilesTest.moc"
