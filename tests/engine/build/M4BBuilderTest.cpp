/*
 * Builds real M4B books from small audio files made with ffmpeg and checks the saved file, the
 * returned result, the log and the progress reports, for builds that succeed, fail or are
 * cancelled. The sources are made and measured once; book() turns the measurements into an
 * Audiobook that a test may adjust before handing it to a builder, and the same measurements give
 * the expected durations and chapter marks. Every test run gets a folder of its own for output and
 * workspace, while the sources stay shared, so tests that harm a source work on a copy. Scripts
 * standing in for the tools log runs or hold one still.
 */
#include "TestSupport.h"
#include "ToolOutput.h"

#include "model/BuildError.h"
#include "build/M4BBuilder.h"
#include "build/StretchedTranscode.h"
#include "mp4/MP4TrackReader.h"
#include "LogTail.h"
#include "plan/AACBitrate.h"
#include "tools/AudioAnalyzer.h"
#include "model/CancellationError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <QUuid>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The data columns of the tests below carry these two types through Qt's meta-type system. The
// macro has to stand outside any namespace, so it cannot move into the one that follows.
Q_DECLARE_METATYPE(ProcessingMode)
Q_DECLARE_METATYPE(EncodingSettings::Policy)

namespace {

const auto runTool = ToolOutput::run;

// Gives the book as ffprobe sees it. The "file:" prefix keeps a colon or a leading dash in a path
// from being read as a protocol or an option. Output that is not JSON gives an empty object, and
// the checks on its fields then fail.
QJsonObject probe(const QString &path)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral("ffprobe"),
                                           {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                            "-show_chapters", "file:" + path}))
        .object();
}

AudioFileInfo analyse(const QString &path)
{
    return AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(path));
}

using TestSupport::readyChapter;


// What is known of one source file before the builds.
struct Source
{
    AudioFileInfo info;
    // Seconds at 44100 Hz: the file's own AAC frames, its samples decoded up to where a player stops,
    // and the frames of the encoder's output for those (which start with one frame of encoder delay).
    double copiedLength = 0;
    // Seconds of its frames as a book that ends with it holds them: up to where a player stops.
    double heldLength = 0;
    double decodedLength = 0;
    double encodedLength = 0;
};

// Takes all lengths from the file itself and not from the options it was made with, so the file
// must have its final content by now: trimming or cutting it later would leave the expected values
// behind.
Source measure(const QString &path)
{
    const qint64 samples = ToolOutput::decodedPlayedSamples(path, 44100);
    // The last value rounds the samples up to whole frames of 1024 and adds one frame for the
    // encoder's delay. For 57330 samples (1.3 s) that is (57330 + 1023) / 1024 = 56 frames, plus
    // one, so 57 * 1024 = 58368 samples or about 1.3235 s.
    return Source{analyse(path), double(ToolOutput::audioPackets(path) * 1024) / 44100,
                  double(ToolOutput::heldSamples(path)) / 44100, double(samples) / 44100,
                  double(((samples + 1023) / 1024 + 1) * 1024) / 44100};
}

// Ends the file's edit list one second earlier, so that the demuxer drops whole frames that the
// sample table still lists. (An edit list that starts later hides audio that a copy would play, and
// such a file is re-encoded.)
bool trimWithEditList(const QString &path)
{
    return ToolOutput::changeFirstEdit(path, -1000, 0);
}

// Hidden entries count too, so a leftover whose name starts with a dot is found. A folder that
// does not exist gives an empty list, just as an empty one does.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Collects the progress reports of a build behind a lock, so that the handler may be called on
// another thread than the one that reads the list.
class ProgressLog
{
public:
    // The returned handler keeps a pointer to this log, which must therefore outlive the build
    // that calls it. What is passed as "also" is copied into the handler and gets the same report
    // after it was stored.
    M4BBuilder::ProgressHandler handler(std::function<void(const BuildProgress &)> also = {})
    {
        return [this, also](const BuildProgress &progress) {
            {
                const std::lock_guard guard(m_lock);
                m_reports.append(progress);
            }
            // Called with the lock already released, so that the extra handler may itself ask for
            // reports() without a deadlock.
            if (also)
                also(progress);
        };
    }
    // Returns a copy made under the lock; reports that come in later do not change it.
    QList<BuildProgress> reports()
    {
        const std::lock_guard guard(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    QList<BuildProgress> m_reports;
};

} // namespace

class M4BBuilderTest : public QObject
{
    Q_OBJECT

private:
    // Holds the fixtures for the whole life of the test object. The tests share them, so nothing
    // after initTestCase may change a file in here.
    QTemporaryDir m_sources;
    // Replaced by init() for each test run, which deletes the folder of the run before. Paths from
    // path(), workspaceRoot() and destination() are good only within one run.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cover;
    // Keyed by file name and filled at the end of initTestCase. A name missing there is no error
    // on lookup: it gives a default Source with empty file information, so a new fixture has to be
    // added to the list that is measured.
    QMap<QString, Source> m_measured;

    QString source(const QString &name) const { return m_sources.filePath(name); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // init() does not create this folder, unlike the destination. One test relies on that to see
    // whether a refused build got as far as making a workspace.
    QUrl workspaceRoot() const { return QUrl::fromLocalFile(path(QStringLiteral("work"))); }
    QUrl destination() const { return QUrl::fromLocalFile(path(QStringLiteral("out"))); }

    M4BBuilder builder(const FFmpegTools &tools = TestSupport::tools()) const { return M4BBuilder(tools, workspaceRoot()); }

    static BookMetadata metadata()
    {
        BookMetadata metadata;
        // The spaces around the title are deliberate: the tag and the file name are expected
        // without them, while the log's first line is expected to show them.
        metadata.title = QStringLiteral("  The Title  ");
        metadata.author = QStringLiteral("Ann Author");
        metadata.narrator = QStringLiteral("Nora Reader");
        metadata.series = QStringLiteral("Saga");
        metadata.seriesNumber = 3;
        metadata.publisher = QStringLiteral("House");
        metadata.language = QStringLiteral("deu");
        return metadata;
    }

    // Makes one ready chapter per file, titled by its place: the second file becomes "Chapter 2",
    // the title the failure tests look for. The files must be among the measured ones.
    Audiobook book(const QStringList &files, bool withCover = true) const
    {
        Audiobook book;
        book.metadata = metadata();
        for (qsizetype i = 0; i < files.size(); ++i)
            book.chapters.append(readyChapter(m_measured[files[i]].info, QStringLiteral("Chapter %1").arg(i + 1)));
        // The size given here matches the 64x64 picture that initTestCase draws.
        if (withCover)
            book.cover = Cover{TestSupport::fileContents(m_cover), 64, 64};
        return book;
    }

    // A copy of ffmpeg and ffprobe that, once told a pattern, holds any run with an argument
    // containing it for 30 s before it starts, and writes its process id.
    FFmpegTools holdingTools(const QString &tool, const QString &pattern)
    {
        const QString dir = path(QStringLiteral("tools"));
        QDir().mkpath(dir);
        for (const QString &name : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
            // Only the tool asked for gets the pattern. The other one gets an empty string, which
            // the script's -n test turns into no hold at all, though an empty pattern matches
            // every argument.
            const QString hold = name == tool ? pattern : QString();
            // Both values go into one arg() call, so a percent sign in the first is not taken for
            // a place marker when the second is put in. The id is written before the sleep and is
            // that of the shell; exec keeps it, so it names the same process before and after the
            // hold.
            TestSupport::writeScript(dir, name, QStringLiteral(R"(
dir=$(dirname "$0")
for a in "$@"; do
    # A source is named as the descriptor the run inherits; the pattern goes by the file it is. A
    # file of the workspace is named through its folder's descriptor, and keeps its own name.
    case "$a" in file:/proc/self/fd/*/*) ;; file:/proc/self/fd/*) a=file:$(readlink "/proc/$$/fd/${a##*/}") ;; esac
    case "$a" in *"%1"*) [ -n "%1" ] && { echo $$ > "$dir/held.pid"; sleep 30; } ;; esac
done
exec "%2" "$@"
)").arg(hold, QDir(TestSupport::helpersDirectory()).filePath(name)).toUtf8());
        }
        return FFmpegTools(QUrl::fromLocalFile(dir));
    }

    // The real tools, with an ffmpeg that first writes each run's arguments on a line of
    // "tools/runs.log".
    FFmpegTools loggingTools()
    {
        const QString dir = path(QStringLiteral("tools"));
        QDir().mkpath(dir);
        const QDir helpers(TestSupport::helpersDirectory());
        // The arguments are joined by spaces and appended, so the log gathers the runs of the
        // whole build. The exec hands over to the real tool with the arguments unchanged.
        TestSupport::writeScript(dir, QStringLiteral("ffmpeg"), QStringLiteral(R"(
echo "$*" >> "$(dirname "$0")/runs.log"
exec "%1" "$@"
)").arg(helpers.filePath(QStringLiteral("ffmpeg"))).toUtf8());
        // The builder is given one folder for its tools, so the ones that need no logging are
        // linked in beside the script.
        for (const QString &name : {QStringLiteral("ffprobe"), QString(FFmpegTools::inspectorName)})
            QFile::link(helpers.filePath(name), QDir(dir).filePath(name));
        return FFmpegTools(QUrl::fromLocalFile(dir));
    }

    // The newline that ends the log leaves one empty entry at the end of the list, which matches
    // none of the searches made in it.
    QList<QByteArray> runs() const { return TestSupport::fileContents(path(QStringLiteral("tools/runs.log"))).split('\n'); }

    // Waits for the script of holdingTools() to report that it is holding a run. It looks every 20
    // ms for up to 60 s and gives -1 if nothing was held, for example when the pattern occurs in
    // no argument.
    pid_t heldPid()
    {
        for (int waited = 0; waited < 60000; waited += 20) {
            bool ok = false;
            // The file may be missing or still empty when it is read. Neither converts to a
            // number, so the loop simply tries again.
            const pid_t pid = pid_t(TestSupport::fileContents(path(QStringLiteral("tools/held.pid"))).trimmed().toInt(&ok));
            if (ok && pid > 0)
                return pid;
            QTest::qWait(20);
        }
        return -1;
    }

    // For builds that failed or were cancelled: workspace, destination and process table must be
    // as if the build had not run. A failed check here returns from this helper only, but the test
    // is still recorded as failed.
    void expectNothingLeft()
    {
        // A workspace root that was not created passes as well, since entries() gives an empty
        // list for it.
        QVERIFY(entries(workspaceRoot().toLocalFile()).isEmpty());
        QVERIFY(entries(destination().toLocalFile()).isEmpty());
        QVERIFY(TestSupport::childProcesses().isEmpty());
    }

private Q_SLOTS:
    // Makes the sources in a fixed order of steps: encode, then trim or cut the special ones, and
    // measure last.
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QString error;
        // Writes a stereo tone of the given length. The codec options come after the input and
        // before the file name, so ffmpeg applies them to the output.
        const auto sine = [&](const QString &name, double seconds, int frequency, const QStringList &codec) {
            return TestSupport::runFFmpeg(QStringList{"-f", "lavfi", "-i",
                                                      QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2")
                                                          .arg(frequency)
                                                          .arg(seconds)}
                                              + codec + QStringList{"-ac", "2", source(name)},
                                          &error);
        };
        const QStringList aac = {"-c:a", "aac", "-b:a", "96k"};
        QVERIFY2(sine(QStringLiteral("a.m4a"), 1.3, 440, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("b.m4a"), 1.7, 550, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("c.m4a"), 1.1, 660, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("trimmed.m4a"), 3.0, 880, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("it's \\ #1 -i.m4a"), 0.9, 990, aac), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("two\nlines.m4a"), 1.4, 330, aac), qPrintable(error));
        QVERIFY(trimWithEditList(source(QStringLiteral("trimmed.m4a"))));
        // Its sample table first, then its frames, the last of which is cut short: the table lists a
        // frame that its demuxer does not deliver.
        QVERIFY2(sine(QStringLiteral("cut short.m4a"), 2.0, 350, aac + QStringList{"-movflags", "+faststart"}), qPrintable(error));
        const QByteArray whole = TestSupport::fileContents(source(QStringLiteral("cut short.m4a")));
        // With the table at the front, the missing ten bytes come off the end of the audio data,
        // so the table stays whole and still lists the last frame.
        QVERIFY(TestSupport::writeFileContents(source(QStringLiteral("cut short.m4a")), whole.first(whole.size() - 10)));
        QVERIFY2(sine(QStringLiteral("d.mp3"), 1.2, 770, QStringList{"-c:a", "libmp3lame", "-b:a", "128k"}), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("long a.m4a"), 85.3, 440, QStringList{"-c:a", "aac", "-b:a", "32k"}), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("long b.mp3"), 80.1, 550, QStringList{"-c:a", "libmp3lame", "-b:a", "32k"}), qPrintable(error));
        QVERIFY2(sine(QStringLiteral("long c.m4a"), 90.7, 660, QStringList{"-c:a", "aac", "-b:a", "32k"}), qPrintable(error));
        // Silence, a loud 1 kHz tone from 4 s to 9 s, silence to 15 s, with its own marks at 0, 4 and 9 s.
        const QString marks = source(QStringLiteral("marks.txt"));
        QVERIFY(TestSupport::writeFileContents(marks, ";FFMETADATA1\n"
                                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=silence\n"
                                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=9000\ntitle=tone\n"
                                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=9000\nEND=15000\ntitle=after\n"));
        // The commas inside the expression are escaped because a bare one would end the filter.
        // Using t-4 starts the sine at zero just as the tone begins, and "-map_chapters 1" takes
        // the chapters from the second input, the marks file.
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i",
                                         "aevalsrc=if(between(t\\,4\\,9)\\,0.8*sin(2*PI*1000*(t-4))\\,0):s=44100:d=15",
                                         "-i", marks, "-map", "0:a", "-map_chapters", "1", "-c:a", "aac", "-b:a", "96k",
                                         source(QStringLiteral("marked.m4a"))},
                                        &error),
                 qPrintable(error));
        m_cover = source(QStringLiteral("cover.jpg"));
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", m_cover}, &error),
                 qPrintable(error));
        for (const QString &name : QStringList{"a.m4a", "b.m4a", "c.m4a", "d.mp3", "long a.m4a", "long b.mp3", "long c.m4a",
                                               "trimmed.m4a", "marked.m4a", "it's \\ #1 -i.m4a", "two\nlines.m4a", "cut short.m4a"})
            m_measured[name] = measure(source(name));
        // The fixture only shows something when the stored count and the frames read differ.
        QVERIFY(MP4TrackReader::readSoundSampleCount(QUrl::fromLocalFile(source(QStringLiteral("trimmed.m4a"))), 1 << 20)
                > qint64(m_measured[QStringLiteral("trimmed.m4a")].copiedLength * 44100 / 1024 + 0.5));
    }

    // Runs before each test function and each of its data rows. The destination has to exist for
    // the builds, so it is made here; the workspace is left to the builder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(destination().toLocalFile()));
    }

    // Gives the owner back the write permission that one test takes away. This runs after a failed
    // check too; without the permission, files inside the folder could not be deleted along with
    // it.
    void cleanup()
    {
        QFile::setPermissions(destination().toLocalFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Qt Test runs buildsABook once for each row added here. A row names the sources, the settings
    // that matter and the processing mode those are expected to lead to.
    void buildsABook_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<bool>("chapters");
        QTest::addColumn<ProcessingMode>("mode");
        const QStringList copyable = {"a.m4a", "b.m4a", "c.m4a"};
        const QStringList mixed = {"a.m4a", "d.mp3", "b.m4a"};
        const QStringList trimmed = {"a.m4a", "trimmed.m4a", "c.m4a"};
        // The same AAC files are copied under the automatic policy and encoded when the policy
        // demands it, while one MP3 among them makes the automatic policy choose the hybrid mode.
        // Each case runs with and without chapters.
        for (const bool chapters : {true, false}) {
            const char *suffix = chapters ? ", chapters" : ", no chapters";
            QTest::newRow(QByteArray("passthrough") + suffix)
                << copyable << EncodingSettings::Policy::automatic << chapters << ProcessingMode::passthrough;
            QTest::newRow(QByteArray("hybrid") + suffix)
                << mixed << EncodingSettings::Policy::automatic << chapters << ProcessingMode::hybrid;
            QTest::newRow(QByteArray("transcode") + suffix)
                << copyable << EncodingSettings::Policy::alwaysReencode << chapters << ProcessingMode::transcode;
        }
        // Long enough for stretches on two cores or more.
        for (const bool chapters : {true, false})
            QTest::newRow(chapters ? "transcode in stretches, chapters" : "transcode in stretches, no chapters")
                << QStringList{"long a.m4a", "long b.mp3", "long c.m4a"} << EncodingSettings::Policy::alwaysReencode
                << chapters << ProcessingMode::transcode;
        // Sources whose samples do not end on a whole millisecond.
        QTest::newRow("transcode, an MP3 among them, no chapters")
            << mixed << EncodingSettings::Policy::alwaysReencode << false << ProcessingMode::transcode;
        // The marks and the length follow the frames really copied, not the count the file stores.
        QTest::newRow("passthrough, frames trimmed by an edit list, chapters")
            << trimmed << EncodingSettings::Policy::automatic << true << ProcessingMode::passthrough;
        QTest::newRow("passthrough, frames trimmed by an edit list, no chapters")
            << trimmed << EncodingSettings::Policy::automatic << false << ProcessingMode::passthrough;
        // A frame the file's table lists but its demuxer does not deliver: the marks follow the
        // frames copied, with the book muxed again for them.
        QTest::newRow("passthrough, a frame listed but cut short, chapters")
            << QStringList{"a.m4a", "cut short.m4a", "c.m4a"} << EncodingSettings::Policy::automatic << true
            << ProcessingMode::passthrough;
        // Names that once stood in the list of the joined copy; it names none now.
        QTest::newRow("passthrough, quotes and signs in a name")
            << QStringList{"a.m4a", "it's \\ #1 -i.m4a", "c.m4a"} << EncodingSettings::Policy::automatic << true
            << ProcessingMode::passthrough;
        QTest::newRow("passthrough, a line break in a name")
            << QStringList{"a.m4a", "two\nlines.m4a", "c.m4a"} << EncodingSettings::Policy::automatic << true
            << ProcessingMode::passthrough;
    }

    // Builds one row's book and holds it against lengths worked out from the sources alone: first
    // the result, then the saved file's tags and marks, then the progress reports, and last the
    // tool runs and the folders left behind.
    void buildsABook()
    {
        QFETCH(QStringList, files);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(bool, chapters);
        QFETCH(ProcessingMode, mode);
        EncodingSettings settings;
        settings.policy = policy;
        settings.enableChapters = chapters;
        settings.bitrate = 96000;
        const Audiobook audiobook = book(files);
        ProgressLog progress;
        // Taken before the build, so that the searches below see the lines of this build and not
        // those of earlier rows.
        const LogTail log;

        const BuildResult result = builder(loggingTools()).build(audiobook, settings, destination(), progress.handler());

        // Each unit's exact length: its own AAC frames when copied, its decoded samples when the
        // whole book is encoded as one stream, its encoded frames when it is encoded alone. A book
        // copied in one run ends where a player stops its last file.
        const bool joined = mode == ProcessingMode::passthrough && !logSince(log).contains(QStringLiteral("one by one"));
        // One entry per file, in book order. The marks are checked against the running sum of this
        // list and the duration against its total.
        QList<double> lengths;
        double sourceDuration = 0;
        for (const QString &file : files) {
            const Source &measured = m_measured[file];
            const bool copied = mode != ProcessingMode::transcode && file.endsWith(QStringLiteral(".m4a"));
            // One entry is appended per turn, so the list holds files.size() - 1 entries just when
            // the last file is reached: with three files, when it holds two. Only there does a
            // book copied in one run use the held length.
            const double copiedLength = joined && lengths.size() == files.size() - 1 ? measured.heldLength : measured.copiedLength;
            // In a hybrid book the MP3 takes the last branch: it is encoded alone, so its padding
            // to whole frames and its encoder delay become part of the book's length.
            lengths.append(copied ? copiedLength
                                  : mode == ProcessingMode::transcode ? measured.decodedLength : measured.encodedLength);
            sourceDuration += measured.info.duration;
        }
        const QString output = destination().toLocalFile() + QStringLiteral("/Ann Author - The Title.m4b");
        QCOMPARE(result.outputURL, QUrl::fromLocalFile(output));
        QCOMPARE(result.processingMode, mode);
        QCOMPARE(result.chapterCount, 3);
        QCOMPARE(result.fileSize, QFileInfo(output).size());
        // One sample at 44100 Hz lasts about 0.0000227 s, so with this tolerance a length that is
        // off by a single sample fails.
        QVERIFY2(qAbs(result.duration - (lengths[0] + lengths[1] + lengths[2])) < 1e-9,
                 qPrintable(QStringLiteral("%1 s, expected %2 s").arg(result.duration).arg(lengths[0] + lengths[1] + lengths[2])));
        QCOMPARE(result.sourceDuration, sourceDuration);
        // The copy paths place their marks for the lengths the copy gives: only a file whose stored
        // frames turn out wrong has the book muxed again.
        QCOMPARE(logSince(log).contains(QStringLiteral("muxing again")), chapters && files.contains(QStringLiteral("cut short.m4a")));
        QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));
        QVERIFY(result.verification.text().contains(QStringLiteral("(media framework)")));
        const int encoded = AACBitrate::effective(settings);
        // Copied audio keeps the bitrate of its source, so the exact figure is asked for only
        // where the whole book was encoded. The other modes must merely report one.
        if (mode == ProcessingMode::transcode)
            QCOMPARE(result.bitrate, encoded);
        QVERIFY(result.bitrate > 0);

        const QJsonObject json = probe(output);
        const QJsonObject tags = json[QStringLiteral("format")][QStringLiteral("tags")].toObject();
        // A brand is four characters long, hence the space at its end.
        QCOMPARE(tags[QStringLiteral("major_brand")].toString(), QStringLiteral("M4B "));
        QCOMPARE(tags[QStringLiteral("title")].toString(), QStringLiteral("The Title"));
        QCOMPARE(tags[QStringLiteral("artist")].toString(), QStringLiteral("Ann Author"));
        QCOMPARE(tags[QStringLiteral("composer")].toString(), QStringLiteral("Nora Reader"));
        const QJsonArray streams = json[QStringLiteral("streams")].toArray();
        QCOMPARE(streams[0][QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        QCOMPARE(streams[0][QStringLiteral("tags")][QStringLiteral("language")].toString(), QStringLiteral("deu"));
        // The cover shows up as a stream of its own, marked as an attached picture. All streams
        // are searched, so its place among them does not matter.
        bool coverFound = false;
        for (const QJsonValue &stream : streams)
            coverFound |= stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 1;
        QVERIFY(coverFound);
        // These items are looked for in the raw bytes of the file. The search uses the four-byte
        // key alone, the byte A9 and three letters; the full text of the entry serves for the
        // failure message.
        const QByteArray bytes = TestSupport::fileContents(output);
        for (const QByteArray &item : {QByteArray("\xA9mvnSaga"), QByteArray("\xA9nrt"), QByteArray("\xA9pub")})
            QVERIFY2(bytes.contains(item.left(4)), item.constData());

        const QJsonArray marks = json[QStringLiteral("chapters")].toArray();
        if (chapters) {
            QCOMPARE(marks.size(), 3);
            double start = 0;
            for (qsizetype i = 0; i < 3; ++i) {
                // Marks are whole milliseconds at the cumulative exact lengths; an encoded book, whose
                // movie counts in samples so that its audio ends on its last one, keeps each at the
                // sample nearest its millisecond.
                const double mark = std::round(start * 1000) / 1000;
                // Take a start of 1.3235374 s: its mark is 1.324 s. In an encoded book 1.324 *
                // 44100 = 58388.4 becomes sample 58388, which lies at about 1.323991 s. The two
                // differ by some nine millionths of a second, more than the tolerance below, so
                // the cases must be kept apart.
                const double expected = mode == ProcessingMode::transcode ? std::round(mark * 44100) / 44100 : mark;
                const double found = marks[i][QStringLiteral("start_time")].toString().toDouble();
                QVERIFY2(qAbs(found - expected) < 1e-6, qPrintable(QString::number(found, 'f', 9)));
                QCOMPARE(marks[i][QStringLiteral("tags")][QStringLiteral("title")].toString(),
                         QStringLiteral("Chapter %1").arg(i + 1));
                // Adds the exact length and not the rounded mark, so that rounding errors do not
                // pile up from chapter to chapter.
                start += lengths[i];
            }
            const auto track = MP4TrackReader::readChapterTrack(QUrl::fromLocalFile(output));
            QVERIFY(track);
            QCOMPARE(track->language, QStringLiteral("deu"));
        } else {
            QVERIFY(marks.isEmpty());
        }

        const QList<BuildProgress> reports = progress.reports();
        QVERIFY(reports.size() >= 6);
        // The values are stage, fraction done, index of the chapter and number of chapters. The
        // index counts from zero, so the last of three chapters is 2.
        QCOMPARE(reports.first(), (BuildProgress{BuildProgress::Stage::preparing, 0, 0, 3}));
        QCOMPARE(reports.last(), (BuildProgress{BuildProgress::Stage::saving, 1.0, 2, 3}));
        // The chapter named never goes back, also where a hybrid book copies its units after encoding.
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QVERIFY2(reports[i].fraction >= reports[i - 1].fraction, qPrintable(QString::number(i)));
            // This compares the enumerators of Stage, so their order of declaration has to be the
            // order in which a build goes through them.
            QVERIFY(reports[i].stage >= reports[i - 1].stage);
            QVERIFY2(reports[i].chapterIndex >= reports[i - 1].chapterIndex, qPrintable(QString::number(i)));
        }
        // An encoded book's sound track ends where its sources end, to the sample: its frames' lengths
        // add up to the sources' samples and the encoder's priming.
        if (mode == ProcessingMode::transcode) {
            const std::optional<MP4TrackReader::SoundTiming> timing =
                MP4TrackReader::readSoundTiming(QUrl::fromLocalFile(output), MP4TrackReader::largestMoovRead);
            QVERIFY(timing);
            // A run stands for a number of frames that share one length, so the track's length is
            // the sum of count times length. If the sources hold 180810 samples (4.1 s), the sum
            // must be 181834, such as 177 frames of 1024 samples and a last one of 586. Taking
            // away the 1024 of priming gives the sources' samples again.
            qint64 samples = 0;
            for (const MP4TrackReader::SampleRun &run : timing->runs)
                samples += qint64(run.count) * run.delta;
            QCOMPARE(samples - 1024, std::llround((lengths[0] + lengths[1] + lengths[2]) * 44100));
        }
        // Stretches are joined straight into the book: one run writes it, and no audio file is muxed
        // again.
        double seconds = 0;
        for (const QString &file : files)
            seconds += m_measured[file].info.duration;
        // The number of stretches depends on the threads of the machine, so the same call decides
        // here whether there is anything to check. Where it gives one stretch, the row still tests
        // the plain transcode.
        if (mode == ProcessingMode::transcode && StretchedTranscode::stretchCount(seconds, QThread::idealThreadCount()) > 1) {
            const QList<QByteArray> written = runs();
            QCOMPARE(std::count_if(written.begin(), written.end(), [](const QByteArray &run) { return run.endsWith("/book.m4b"); }), 1);
            QVERIFY(std::none_of(written.begin(), written.end(), [](const QByteArray &run) { return run.contains("audio.m4a"); }));
        }
        QVERIFY(entries(workspaceRoot().toLocalFile()).isEmpty());
        // Comparing the whole list also shows that no file under another name was left beside the
        // book.
        QCOMPARE(entries(destination().toLocalFile()), QStringList{QStringLiteral("Ann Author - The Title.m4b")});
    }

    void marksInsideAFileFallOnTheirContent_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<ProcessingMode>("mode");
        // Each entry is one chapter: the marked file's own chapter of that title, "whole" for the
        // marked file, or another file.
        const QStringList twice = {"silence", "tone", "after", "silence", "tone", "after"};
        // The six chapters use the marked file twice, each time with its three parts in their own
        // order, so the copy can take the file as it stands.
        QTest::newRow("copied") << twice << EncodingSettings::Policy::automatic << ProcessingMode::passthrough;
        QTest::newRow("copied by the hybrid path")
            << QStringList{"d.mp3", "silence", "tone", "after"} << EncodingSettings::Policy::automatic
            << ProcessingMode::hybrid;
        // Here the parts of the marked file stop at 9 s, and the third chapter then uses the same
        // file whole. No embedded chapter is called "whole", so that entry gets no segment.
        QTest::newRow("re-encoded on its own by the hybrid path")
            << QStringList{"silence", "tone", "whole"} << EncodingSettings::Policy::automatic << ProcessingMode::hybrid;
        QTest::newRow("encoded") << twice << EncodingSettings::Policy::alwaysReencode << ProcessingMode::transcode;
    }

    // Checks the marks against the sound itself: the book is decoded, and each chapter called
    // "tone" must begin where the tone can be heard, whichever way its audio got into the book.
    void marksInsideAFileFallOnTheirContent()
    {
        QFETCH(QStringList, layout);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(ProcessingMode, mode);
        const AudioFileInfo &marked = m_measured[QStringLiteral("marked.m4a")].info;
        QCOMPARE(marked.chapters.size(), 3);
        Audiobook audiobook;
        audiobook.metadata = metadata();
        for (const QString &entry : layout) {
            // An entry with a dot is the name of a file and becomes a chapter without a segment.
            // The titles inside the marked file have no dot, which is what tells the two kinds
            // apart.
            if (entry.contains(u'.')) {
                audiobook.chapters.append(readyChapter(m_measured[entry].info, entry));
                continue;
            }
            Chapter chapter = readyChapter(marked, entry);
            // The segment takes the times that the analysis found in the file, not the round
            // numbers of the marks file. If no title matches, the chapter keeps the whole file.
            for (const EmbeddedChapter &embedded : marked.chapters) {
                if (embedded.title == entry)
                    chapter.segment = Chapter::Segment{embedded.start, embedded.end};
            }
            audiobook.chapters.append(chapter);
        }
        EncodingSettings settings;
        settings.policy = policy;
        settings.sampleRate = 44100;
        settings.channels = EncodingSettings::Channels::mono;

        const BuildResult result = builder().build(audiobook, settings, destination(), {});
        QCOMPARE(result.processingMode, mode);
        QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));

        const QString output = result.outputURL.toLocalFile();
        // Decoded to one channel of 32-bit floats at 44100 Hz, so four bytes make a sample and a
        // sample's index divided by 44100 is its time in the book.
        const QByteArray pcm = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", "file:" + output, "-map", "0:a:0",
                                                                  "-ac", "1", "-ar", "44100", "-f", "f32le", "-"});
        // This points into the byte array, which therefore has to stay alive and unchanged until
        // the loop below is done.
        const auto *samples = reinterpret_cast<const float *>(pcm.constData());
        const qsizetype count = pcm.size() / qsizetype(sizeof(float));
        // Silence and tone alone take 9 s. A shorter result means that the decoding failed or the
        // book lost audio, and the search below would say little.
        QVERIFY(count > 44100 * 9);
        const QJsonArray marks = probe(output)[QStringLiteral("chapters")].toArray();
        QCOMPARE(marks.size(), layout.size());
        int tones = 0;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const double start = marks[i][QStringLiteral("start_time")].toString().toDouble();
            if (i == 0)
                QCOMPARE(start, 0.0);
            if (marks[i][QStringLiteral("tags")][QStringLiteral("title")].toString() != QStringLiteral("tone"))
                continue;
            // Every tone follows seconds of silence, so the first loud sample from half a second
            // before the mark is the tone's own first one.
            qsizetype loud = std::max<qsizetype>(0, qsizetype((start - 0.5) * 44100));
            // The threshold is a quarter of the tone's peak of 0.8. A 1 kHz sine that starts at
            // zero reaches it after about 0.04 ms, some two samples, so the delay hardly counts
            // against the 1 ms allowed below.
            while (loud < count && std::abs(samples[loud]) < 0.2f)
                ++loud;
            // Without any loud sample the search runs to the end of the audio, and that must not
            // pass for an onset.
            QVERIFY(loud < count);
            const double onset = double(loud) / 44100;
            QVERIFY2(std::abs(start - onset) <= 0.001,
                     qPrintable(QStringLiteral("mark %1 s, tone from %2 s").arg(start, 0, 'f', 4).arg(onset, 0, 'f', 4)));
            ++tones;
        }
        // Were the titles lost, the loop would skip every mark and check nothing. The count makes
        // sure that each tone of the layout was really tested.
        QCOMPARE(tones, layout.count(QStringLiteral("tone")));
    }

    // Checks the lines that a build writes to the log, with a title full of characters that could
    // upset their formatting.
    void logsTheBuild()
    {
        EncodingSettings settings;
        settings.enableChapters = false;
        Audiobook audiobook = book({"a.m4a", "d.mp3", "b.m4a"}, false);
        // "%1" and "%2" are place markers to QString::arg. If the title went through a second
        // round of substitution, they would be swallowed or filled with other values, both in the
        // log and in the file name.
        audiobook.metadata.title = QStringLiteral("  Half %1 %2 Off  ");
        builder().build(audiobook, settings, destination(), {});
        const QString log = loggedText();
        // The settings are the defaults apart from the chapters, so this line also pins down the
        // default rate, channels and bitrate. The title appears with its spaces here, unlike in
        // the file name below.
        QVERIFY(log.contains(
            QStringLiteral("Build started: \"  Half %1 %2 Off  \", 3 chapters, 44100 Hz, stereo, 128000 bps, chapters off")));
        QVERIFY(log.contains(QStringLiteral("Processing mode: hybrid (notAAC(fileName: \"d.mp3\", codec: \"mp3\"))")));
        // The report's lines stay in their one entry, their line breaks escaped.
        QVERIFY(log.contains(QStringLiteral("Verification passed:\\n\u2713 ")));
        const QString saved = destination().toLocalFile() + QStringLiteral("/Ann Author - Half %1 %2 Off.m4b");
        QVERIFY(log.contains(QStringLiteral("Build finished: ") + saved + QStringLiteral(", ")
                             + QString::number(QFileInfo(saved).size()) + QStringLiteral(" bytes")));
    }

    void aPercentSignInTheWorkspacePath()
    {
        // The image reader would take "%d" for a frame number and look for "work1/…/cover.jpg".
        const M4BBuilder percent(TestSupport::tools(), QUrl::fromLocalFile(path(QStringLiteral("work%d"))));
        // The book needs its cover for this test, since the picture is what the image reader is
        // given; book() adds one unless told otherwise.
        const BuildResult result = percent.build(book({"a.m4a", "b.m4a"}), EncodingSettings(), destination(), {});
        QVERIFY(result.verification.passed());
        QVERIFY(entries(path(QStringLiteral("work%d"))).isEmpty());
    }

    // A temporary root that cannot be used (here a file in its place) leaves the build to the
    // private root in the cache folder, and the log says why.
    void aRefusedWorkspaceRootFallsBackToThePrivateOne()
    {
        QVERIFY(TestSupport::writeFileContents(workspaceRoot().toLocalFile(), "not a folder"));
        // The fallback must lie below the cache folder set in the environment, which is checked
        // before the build writes anything to it.
        const QString fallback = TempWorkspace::fallbackRoot().toLocalFile();
        QVERIFY(fallback.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + u'/'));
        const LogTail log;
        const BuildResult result = builder().build(book({"a.m4a", "b.m4a"}), EncodingSettings(), destination(), {});
        QVERIFY(result.verification.passed());
        QVERIFY(log.has(QStringLiteral("workspace root"),
                        {workspaceRoot().toLocalFile(), QStringLiteral("not a folder"), fallback}));
        QVERIFY(QFileInfo(fallback).isDir());
        QVERIFY(entries(fallback).isEmpty());
        // The file in the way must keep its content: the build may neither delete it nor put a
        // folder in its place.
        QCOMPARE(TestSupport::fileContents(workspaceRoot().toLocalFile()), QByteArray("not a folder"));
    }

    // An empty book and a book with unfinished chapters are both turned down, each with its own
    // error and before any work on disk.
    void refusesBooksThatAreNotReady()
    {
        try {
            builder().build(Audiobook{}, EncodingSettings(), destination(), {});
            QFAIL("an empty book must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::nothingToBuild());
        }
        // Two chapters are unusable in different ways, one pending and one failed. The error is
        // expected to name the earlier one, Chapter 2.
        Audiobook audiobook = book({"a.m4a", "b.m4a", "c.m4a"});
        audiobook.chapters[1].analysis.value = Chapter::Analysis::Pending{};
        audiobook.chapters[2].analysis.value = Chapter::Analysis::Failed{QStringLiteral("broken")};
        try {
            builder().build(audiobook, EncodingSettings(), destination(), {});
            QFAIL("a pending chapter must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::chapterNotReady(QStringLiteral("Chapter 2")));
        }
        // init() leaves this folder out, so its absence shows that both books were refused before
        // a workspace was made.
        QVERIFY(!QFileInfo::exists(workspaceRoot().toLocalFile()));
    }

    void aSourceTruncatedAfterAnalysis_data()
    {
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::newRow("copied") << EncodingSettings::Policy::automatic;
        QTest::newRow("encoded") << EncodingSettings::Policy::alwaysReencode;
    }

    // A file that was whole when analysed and is cut down before the build must fail as its own
    // chapter, by title and file name, whether it is copied or encoded.
    void aSourceTruncatedAfterAnalysis()
    {
        QFETCH(EncodingSettings::Policy, policy);
        const QString copy = path(QStringLiteral("short.m4a"));
        // The cut is made to a copy, because the original serves the other tests.
        QVERIFY(QFile::copy(source(QStringLiteral("b.m4a")), copy));
        Audiobook audiobook = book({"a.m4a", "b.m4a", "c.m4a"});
        // Everything but the path and the name still describes the whole file, so the chapter
        // looks ready and the damage is left for the build to find.
        AudioFileInfo info = m_measured[QStringLiteral("b.m4a")].info;
        info.url = QUrl::fromLocalFile(copy);
        info.filename = QStringLiteral("short.m4a");
        audiobook.chapters[1] = readyChapter(info, QStringLiteral("Chapter 2"));
        // One hundred bytes are far too few for the audio of this file.
        QVERIFY(::truncate(QFile::encodeName(copy).constData(), 100) == 0);
        EncodingSettings settings;
        settings.policy = policy;
        try {
            builder().build(audiobook, settings, destination(), {});
            QFAIL("a truncated source must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error.kind(), BuildError::Kind::decodingFailed);
            QCOMPARE(error.chapterTitle(), QStringLiteral("Chapter 2"));
            QCOMPARE(error.fileName(), QStringLiteral("short.m4a"));
            QVERIFY(!error.details().isEmpty());
        }
        expectNothingLeft();
    }

    // Several chapters share one broken file here. The error must name the first of them,
    // "silence", and not the healthy chapter that opens the book.
    void aBrokenFileWithMarksOfItsOwnFailsItsFirstChapter()
    {
        const QString broken = path(QStringLiteral("broken.m4a"));
        QVERIFY(QFile::copy(source(QStringLiteral("marked.m4a")), broken));
        QVERIFY(::truncate(QFile::encodeName(broken).constData(), 100) == 0);
        AudioFileInfo info = m_measured[QStringLiteral("marked.m4a")].info;
        info.url = QUrl::fromLocalFile(broken);
        info.filename = QStringLiteral("broken.m4a");
        Audiobook audiobook = book({"a.m4a"});
        for (const EmbeddedChapter &embedded : info.chapters) {
            Chapter chapter = readyChapter(info, embedded.title);
            chapter.segment = Chapter::Segment{embedded.start, embedded.end};
            audiobook.chapters.append(chapter);
        }
        try {
            builder().build(audiobook, EncodingSettings(), destination(), {});
            QFAIL("a broken source must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error.kind(), BuildError::Kind::decodingFailed);
            QCOMPARE(error.chapterTitle(), QStringLiteral("silence"));
            QCOMPARE(error.fileName(), QStringLiteral("broken.m4a"));
            QVERIFY(!error.details().isEmpty());
        }
        expectNothingLeft();
    }

    void aSourceChangedWhileItIsRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("copied, touched") << QStringLiteral("b.m4a") << EncodingSettings::Policy::automatic << false;
        QTest::newRow("encoded, cut short") << QStringLiteral("d.mp3") << EncodingSettings::Policy::alwaysReencode << true;
        QTest::newRow("re-encoded on its own, cut short") << QStringLiteral("d.mp3") << EncodingSettings::Policy::automatic
                                                          << true;
        QTest::newRow("encoded, touched") << QStringLiteral("d.mp3") << EncodingSettings::Policy::alwaysReencode << false;
    }

    // Changes the middle source while the build is under way. Touched or cut, copied or encoded,
    // the book must fail with the same error, even where the changed file could still be read to
    // its end.
    void aSourceChangedWhileItIsRead()
    {
        QFETCH(QString, file);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(bool, truncate);
        const QString changing = path(QStringLiteral("changing-") + file);
        QVERIFY(QFile::copy(source(file), changing));
        AudioFileInfo info = m_measured[file].info;
        info.url = QUrl::fromLocalFile(changing);
        info.filename = QFileInfo(changing).fileName();
        // The measured stamp belongs to the original file. Taking a new one from the copy makes
        // the change during the build the only difference there is to notice.
        info.stamp = FileStamp::of(info.url);
        Audiobook audiobook = book({"a.m4a", file, "c.m4a"});
        audiobook.chapters[1] = readyChapter(info, QStringLiteral("Chapter 2"));
        EncodingSettings settings;
        settings.policy = policy;

        // The change comes once the build has begun; an MP3 cut in half still decodes, only shorter.
        const QByteArray native = QFile::encodeName(changing);
        // Read once before the build. The change may be made on more than one report, and with
        // this fixed size the file is cut to the same half each time and not halved again.
        const qint64 size = QFileInfo(changing).size();
        const auto change = [&](const BuildProgress &progress) {
            if (progress.stage != BuildProgress::Stage::preparing)
                return;
            if (truncate) {
                // The leading colons call the system function; the plain name is the test's own
                // flag here.
                QVERIFY(::truncate(native.constData(), size / 2) == 0);
            } else {
                // The first entry leaves the access time alone, the second sets the modification
                // time to a fixed moment long past. The content stays as it was, so the time alone
                // has to give the change away.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
                QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
            }
        };
        try {
            builder().build(audiobook, settings, destination(), change);
            QFAIL("a source that changed must fail");
        } catch (const BuildError &error) {
            // The whole error is compared, its explanation included, so a decoder's own message
            // about a damaged file would not do.
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Chapter 2"), info.filename,
                                                       QStringLiteral("The file changed after it was added.")));
        }
        expectNothingLeft();
    }

    void aDestinationThatIsNotWritable()
    {
        // File permissions do not hold root back, so the save would succeed and the test would
        // fail for no good reason.
        if (::geteuid() == 0)
            QSKIP("root writes to any folder");
        // Reading and entering stay allowed, so that the folder can still be listed afterwards;
        // only creating files in it is ruled out. cleanup() undoes this.
        QVERIFY(QFile::setPermissions(destination().toLocalFile(), QFile::ReadOwner | QFile::ExeOwner));
        try {
            builder().build(book({"a.m4a", "b.m4a"}), EncodingSettings(), destination(), {});
            QFAIL("saving must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::destinationNotWritable(destination().toLocalFile(), QStringLiteral("Permission denied")));
        }
        expectNothingLeft();
    }

    // A rename cannot cross from one file system to another, so the finished book has to reach the
    // destination by way of a copy.
    void savesToAnotherFileSystem()
    {
        struct stat work;
        struct stat shm;
        // The devices are compared only once both stat calls have succeeded, as the structures
        // hold nothing useful before that.
        if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(m_dir->path()).constData(), &work) != 0
            || shm.st_dev == work.st_dev || !QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QSKIP("no second file system is available");
        QTemporaryDir other(QStringLiteral("/dev/shm/marlowen-test-XXXXXX"));
        QVERIFY(other.isValid());
        const BuildResult result =
            builder().build(book({"a.m4a", "b.m4a"}), EncodingSettings(), QUrl::fromLocalFile(other.path()), {});
        QCOMPARE(entries(other.path()), QStringList{QStringLiteral("Ann Author - The Title.m4b")});
        // The size is compared with the file at its final place, so a copy that stopped early
        // would show.
        QCOMPARE(result.fileSize, QFileInfo(result.outputURL.toLocalFile()).size());
        QVERIFY(entries(workspaceRoot().toLocalFile()).isEmpty());
    }

    // Each row picks the moment of cancelling by a piece of text that occurs in the arguments of
    // the run to be held: a source's name, a file of the workspace or an option. Changing how the
    // builder calls its tools may therefore need new patterns here.
    void cancelling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::addColumn<QStringList>("files");
        const QStringList copyable = {"a.m4a", "b.m4a", "c.m4a"};
        QTest::newRow("encoding") << QStringLiteral("ffmpeg") << QStringLiteral("b.m4a")
                                  << EncodingSettings::Policy::alwaysReencode << copyable;
        QTest::newRow("re-encoding a hybrid unit") << QStringLiteral("ffmpeg") << QStringLiteral("d.mp3")
                                                   << EncodingSettings::Policy::automatic
                                                   << QStringList{"a.m4a", "d.mp3", "b.m4a"};
        QTest::newRow("copying in one run") << QStringLiteral("ffmpeg") << QStringLiteral("sources.ffconcat")
                                            << EncodingSettings::Policy::automatic << copyable;
        // A hybrid book copies its files one by one, after encoding the others.
        QTest::newRow("copying one file at a time") << QStringLiteral("ffmpeg") << QStringLiteral("pipe:0")
                                                    << EncodingSettings::Policy::automatic
                                                    << QStringList{"a.m4a", "d.mp3", "b.m4a"};
        // Only a file whose stored count turns out wrong has the book muxed again.
        QTest::newRow("muxing again with exact marks") << QStringLiteral("ffmpeg") << QStringLiteral("audio.m4a")
                                                       << EncodingSettings::Policy::automatic
                                                       << QStringList{"a.m4a", "cut short.m4a", "c.m4a"};
        QTest::newRow("muxing the encoded audio") << QStringLiteral("ffmpeg") << QStringLiteral("ipod")
                                                  << EncodingSettings::Policy::alwaysReencode << copyable;
        // The only row that holds ffprobe: the request for chapters belongs to the check of the
        // finished book.
        QTest::newRow("verifying") << QStringLiteral("ffprobe") << QStringLiteral("-show_chapters")
                                   << EncodingSettings::Policy::automatic << copyable;
    }

    // Cancels a build while one of its tools is known to be running. The build goes on in a second
    // thread, this one waits for the held run, asks for the stop and then looks at what is left.
    void cancelling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, pattern);
        QFETCH(EncodingSettings::Policy, policy);
        QFETCH(QStringList, files);
        EncodingSettings settings;
        settings.policy = policy;
        const M4BBuilder holding = builder(holdingTools(tool, pattern));
        const Audiobook audiobook = book(files);
        const LogTail log;
        std::stop_source stop;
        // An exception that left the thread's function would end the whole program, so it is
        // carried over in this pointer. It is read only after join(), which makes a lock
        // unnecessary.
        std::exception_ptr failure;
        // Declared after everything it refers to. If a check returns early, the thread is
        // destroyed first and joins, so the variables it uses are still there until it ends.
        std::jthread build([&] {
            try {
                holding.build(audiobook, settings, destination(), {}, stop.get_token());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Waiting for the process id makes sure that the stop arrives in the middle of the chosen
        // run and not before it.
        const pid_t held = heldPid();
        QVERIFY(held > 0);
        stop.request_stop();
        build.join();
        QVERIFY(failure);
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(failure));
        // The build must have ended its tool by the time it returns. Otherwise the held process
        // could sleep on for up to 30 s and then start its work.
        QVERIFY(!TestSupport::processExists(held));
        expectNothingLeft();
        // What the stopped tools left unchecked is no verdict on the book.
        const QString logged = logSince(log);
        QVERIFY2(!logged.contains(QLatin1String("Verification")), qPrintable(logged));
    }
};

// Runs the tests with a core application only, so no display is needed. The include after it
// brings in the generated meta-object code, which a Q_OBJECT class declared in a source file
// needs.
QTEST_GUILESS_MAIN(M4BBuilderTest)
#include "M4BBuilderTest.moc"
