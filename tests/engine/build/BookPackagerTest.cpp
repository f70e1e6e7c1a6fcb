#include "TestSupport.h"

#include "base/HeldFolder.h"
#include "build/BookPackager.h"
#include "model/BuildError.h"
#include "model/AppLogger.h"
#include "tools/FFArgument.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stand-in ffmpeg that logs its arguments, one run a line, and writes "muxed" to its last
// argument's file; it fails when the file "fail" exists.
const QByteArray ffmpegStub = R"(
dir=$(dirname "$0")
echo "$*" >> "$dir/runs.log"
[ -f "$dir/fail" ] && { echo "cannot mux" >&2; exit 1; }
for a in "$@"; do last=$a; done
printf muxed > "${last#file:}"
)";

} // namespace

class BookPackagerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The workspace lies inside m_dir and is handed to the packager, so the three are declared,
    // and in init() created, in this order.
    std::optional<TempWorkspace> m_workspace;
    std::optional<BookPackager> m_packager;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString workspaceFile(const QString &name) const { return m_workspace->file(name).toLocalFile(); }
    QStringList runs() const
    {
        // The log ends in a newline, which leaves an empty last piece. Dropping it makes the
        // list's size the number of runs.
        return QString::fromUtf8(TestSupport::fileContents(path(QStringLiteral("runs.log")))).split(u'\n', Qt::SkipEmptyParts);
    }

    // Needs m_workspace to be set. It replaces any earlier packager, so a test can choose the
    // chapter setting after init() has made one with chapters on.
    void makePackager(bool enableChapters)
    {
        Audiobook audiobook;
        audiobook.metadata.title = QStringLiteral("Book");
        audiobook.metadata.language = QStringLiteral("deu");
        audiobook.cover = Cover{"cover bytes", 1, 1};
        EncodingSettings settings;
        settings.enableChapters = enableChapters;
        m_packager.emplace(TestSupport::stubTools(m_dir->path(), ffmpegStub, "exit 1\n"), audiobook, settings,
                           QStringList{QStringLiteral("One"), QStringLiteral("Two")}, *m_workspace);
    }

    // Two whole-file units of these lengths in seconds.
    static QList<UnitRecord> units(double first, double second)
    {
        QList<UnitRecord> records = TestSupport::unitRecords(
            {TestSupport::timedInfo(10, std::nullopt), TestSupport::timedInfo(20, std::nullopt)}, {"One", "Two"});
        // The lengths are set apart from the 10 and 20 the infos are made with. With 10.5 here, a
        // second mark at 10000 would show that the wrong figure was used.
        records[0].length = first;
        records[1].length = second;
        return records;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_workspace = TempWorkspace::create(QUrl::fromLocalFile(path(QStringLiteral("work"))));
        makePackager(true);
    }

    void preparesTheMuxForTheUnitsLengths()
    {
        const BookPackager::Mux mux = m_packager->prepare(units(10.5, 20.25));
        QCOMPARE(mux.marks.durations, (QList<double>{10.5, 20.25}));
        QCOMPARE(mux.marks.markers.size(), 2);
        // Marks are in milliseconds and add up: the second starts where the first unit ends, at
        // 10.5 s, and ends at 10.5 + 20.25 = 30.75 s.
        QCOMPARE(mux.marks.markers[1].start, qint64(10500));
        QCOMPARE(mux.marks.markers[1].end, qint64(30750));
        const QByteArray document = TestSupport::fileContents(workspaceFile(QStringLiteral("metadata.txt")));
        QVERIFY2(document.contains("START=10500\nEND=30750\ntitle=Two\n"), document.constData());
        QCOMPARE(TestSupport::fileContents(workspaceFile(QStringLiteral("cover.jpg"))), QByteArray("cover bytes"));
        // The caller supplies the audio input, here standard input. It stays ahead of the cover,
        // so it is ffmpeg's input 0, and the book comes last as the output.
        const QStringList arguments = mux.arguments({QStringLiteral("-i"), QStringLiteral("pipe:0")});
        QCOMPARE(arguments.mid(0, 2), (QStringList{QStringLiteral("-i"), QStringLiteral("pipe:0")}));
        QCOMPARE(arguments.last(), FFArgument::path(m_packager->book()));
        QCOMPARE(mux.book, m_packager->book());
        QVERIFY(arguments.contains(FFArgument::path(QUrl::fromLocalFile(workspaceFile(QStringLiteral("cover.jpg"))))));
        // Preparing runs nothing.
        QVERIFY(runs().isEmpty());
    }

    void finish_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("chapters");
        QTest::addColumn<double>("delivered");
        QTest::addColumn<bool>("muxedAfter");
        // The audio file is muxed after; a book the audio streamed into is kept when its units came
        // out as planned, and when they did not only a book with marks is packaged again.
        QTest::newRow("audio file") << false << true << 20.25 << true;
        QTest::newRow("audio file, no chapters") << false << false << 20.25 << true;
        QTest::newRow("streamed as planned") << true << true << 20.25 << false;
        // At 19.5 s instead of 20.25 the book ends at 30000 ms, while its last mark says 30750, so
        // it is muxed again. Without chapters no mark is out of place and the streamed book stays.
        QTest::newRow("streamed shorter, chapters") << true << true << 19.5 << true;
        QTest::newRow("streamed shorter, no chapters") << true << false << 19.5 << false;
    }

    void finish()
    {
        QFETCH(bool, streamed);
        QFETCH(bool, chapters);
        QFETCH(double, delivered);
        QFETCH(bool, muxedAfter);
        makePackager(chapters);
        const QString book = m_packager->book().toLocalFile();
        const QString audio = m_packager->audio().toLocalFile();
        std::optional<BookPackager::Mux> mux;
        if (streamed) {
            // The plan always says 20.25 s, so the row's delivered length alone decides whether it
            // was met. The file written next stands for the book a streaming mux leaves behind.
            mux = m_packager->prepare(units(10.5, 20.25));
            QVERIFY(TestSupport::writeFileContents(book, "streamed"));
        } else {
            QVERIFY(TestSupport::writeFileContents(audio, "audio"));
        }
        // The log is shared by the whole process and outlives a row. Flushing before the size is
        // taken puts earlier lines ahead of logStart, so the last check sees only what finish()
        // caused.
        AppLogger::shared().flush();
        const qint64 logStart = QFileInfo(AppLogger::shared().fileURL().toLocalFile()).size();

        const BookPackager::Marks marks = m_packager->finish(units(10.5, delivered), mux);

        // The marks returned follow the delivered lengths even when the book is left as it was.
        QCOMPARE(marks.durations, (QList<double>{10.5, delivered}));
        QCOMPARE(marks.markers.size(), chapters ? 2 : 0);
        if (chapters)
            QCOMPARE(marks.markers[1].end, qint64(std::llround((10.5 + delivered) * 1000)));
        const QByteArray document = TestSupport::fileContents(workspaceFile(QStringLiteral("metadata.txt")));
        // The line breaks on both sides make the number match as a whole. With chapters off, no
        // such line may be there.
        QCOMPARE(document.contains("\nEND=" + QByteArray::number(std::llround((10.5 + delivered) * 1000)) + "\n"), chapters);
        QCOMPARE(runs().size(), muxedAfter ? 1 : 0);
        if (muxedAfter) {
            // The audio file is the mux's first input, named through the workspace's root, which the
            // run inherits on its first descriptor.
            const QString run = runs().first();
            const qsizetype input = run.indexOf(QStringLiteral(" -i ") + HeldFolder::through(FFArgument::path(m_packager->audio()), 3) + u' ');
            QVERIFY2(input > 0 && input == run.indexOf(QStringLiteral(" -i ")), qPrintable(run));
        }
        QCOMPARE(TestSupport::fileContents(book), muxedAfter ? QByteArray("muxed") : QByteArray("streamed"));
        // A book packaged again is muxed from the audio it streamed into.
        if (streamed && muxedAfter)
            QCOMPARE(TestSupport::fileContents(audio), QByteArray("streamed"));
        AppLogger::shared().flush();
        const QByteArray logged = TestSupport::fileContents(AppLogger::shared().fileURL().toLocalFile()).mid(logStart);
        // A first mux from the audio file is not a repeat, so the message belongs only to a
        // streamed book whose marks moved.
        QCOMPARE(logged.contains("muxing again with the exact marks"), streamed && muxedAfter);
    }

    void aFailedMuxIsAPackagingFailure()
    {
        QVERIFY(TestSupport::writeFileContents(path(QStringLiteral("fail")), {}));
        try {
            m_packager->finish(units(10, 20), std::nullopt);
            QFAIL("the mux must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::packagingFailed(QStringLiteral("cannot mux")));
        }
        // The message has to be flushed to the file before the file is read.
        AppLogger::shared().flush();
        QVERIFY(TestSupport::fileContents(AppLogger::shared().fileURL().toLocalFile()).contains("Packaging failed: cannot mux"));
    }
};

QTEST_GUILESS_MAIN(BookPackagerTest)
#include "BookPackagerTest.moc"
