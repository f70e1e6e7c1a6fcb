#include "base/HeldFolder.h"
#include "build/BookAudio.h"
#include "build/CopiedAudio.h"
#include "build/HybridAudio.h"
#include "TestSupport.h"

#include "model/BuildError.h"
#include "LogTail.h"
#include "tools/FFArgument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <mutex>


namespace {

// A stand-in ffmpeg: an encoder (output "*.aac") logs its start and end, reports 25 s and then
// 99 s of output (with a file "paced": 2.5 s steps to 10 s, slowly for the segment that file names)
// and writes its segment, failing when "fail-<segment>" exists; a reader (output
// "pipe:1") logs its arguments, reports 1000 s and writes 10 ADTS frames of 8 bytes; an encoder and
// a reader note after "<" the file on their descriptor 3, the source they read; the writer
// swallows its input. The stand-in ffprobe counts 10 frames in every file.
const QByteArray ffmpegStub = R"(
dir=$(dirname "$0")
last=
for a in "$@"; do last=$a; done
report() { printf 'out_time_us=%s\nprogress=%s\n' "$1" "$2" >&2; }
case "$last" in
pipe:1)
    source=
    [ -e /proc/$$/fd/3 ] && source=$(readlink /proc/$$/fd/3)
    echo "$* < $source" >> "$dir/readers.log"
    report 1000000000 end
    for i in 1 2 3 4 5 6 7 8 9 10; do printf '\377\361\120\200\001\037\374\000'; done ;;
*.aac)
    out=${last#file:}
    name=$(basename "$out")
    source=$(readlink /proc/$$/fd/3)
    echo "$* < $source" > "$dir/$name.args"
    echo start >> "$dir/encoders.log"
    if [ ! -f "$dir/paced" ]; then
        report 25000000 continue
        sleep 0.3
        report 99000000 end
    elif paced=$(cat "$dir/paced"); [ "$name" = "$paced" ]; then
        report 1000000 continue
        sleep 2
        report 10000000 end
    else
        for t in 2500000 5000000 7500000 10000000; do sleep 0.1; report $t continue; done
    fi
    echo end >> "$dir/encoders.log"
    [ -f "$dir/fail-$name" ] && { echo "cannot encode" >&2; exit 1; }
    : > "$out" ;;
*)
    cat > /dev/null ;;
esac
)";


AudioFileInfo info(const QString &path, double duration)
{
    return AudioFileInfo(QUrl::fromLocalFile(path), duration, AudioFormat(), QStringLiteral("aac"), std::nullopt, 22050,
                         1, 64000, {}, false, {});
}

struct Report
{
    int index;
    double fraction;
};

} // namespace

class HybridAudioTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<BookAudio> m_audio;
    std::optional<TempWorkspace> m_workspace;
    std::mutex m_lock;
    std::vector<Report> m_reports;
    QList<UnitRecord> m_written;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    QList<AudioFileInfo> inputs(const QList<double> &durations) const
    {
        QList<AudioFileInfo> infos;
        // The files are there, empty: the stand-in tools say what they hold.
        for (qsizetype i = 0; i < durations.size(); ++i)
            infos.append(info(TestSupport::fixtureFile(m_dir->path(), QStringLiteral("in%1.m4a").arg(i), {}), durations[i]));
        return infos;
    }

    static BuildPlanner::Plan plan(const QList<bool> &copy)
    {
        return BuildPlanner::Plan{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{22050, 1}, copy};
    }

    WrittenAudio hybrid(const QList<double> &durations, const BuildPlanner::Plan &plan)
    {
        const QList<AudioFileInfo> infos = inputs(durations);
        QStringList titles;
        for (qsizetype i = 0; i < durations.size(); ++i)
            titles.append(QStringLiteral("Title %1").arg(i));
        const BookAudio::Progress progress = [this](int index, double fraction) {
            const std::lock_guard guard(m_lock);
            m_reports.push_back({index, fraction});
        };
        const BookAudio::Sources sources = HybridAudio(m_audio->tools).sources(
            TestSupport::unitRecords(infos, titles, plan.copy), plan, EncodingSettings(), *m_workspace, progress);
        m_written = sources.units;
        const QUrl book = m_workspace->file(QStringLiteral("book.m4b"));
        return CopiedAudio(m_audio->tools).write(sources,
                                                 BookPackager::Mux{sources.units, {}, {FFArgument::path(book)}, book},
                                                 m_workspace->file(QStringLiteral("sources.ffconcat")), progress);
    }

    int mostEncodersAtOnce() const { return TestSupport::mostAtOnce(path(QStringLiteral("encoders.log"))); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_audio.emplace(TestSupport::stubTools(m_dir->path(), ffmpegStub, "echo 10\n"));
        m_workspace = TempWorkspace::create(QUrl::fromLocalFile(path(QStringLiteral("work"))));
        m_reports.clear();
        m_written.clear();
    }

    void weighsReencodingAgainstCopying()
    {
        const WrittenAudio written = hybrid({100, 50, 50}, plan({true, false, true}));
        // reSum 50, total 200, copy weight 10, denominator 60.
        const std::vector<std::pair<int, double>> expected = {
            {1, 25.0 / 60}, {1, 50.0 / 60}, {0, 55.0 / 60}, {1, 57.5 / 60}, {2, 1.0}};
        QCOMPARE(m_reports.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(m_reports[i].index, expected[i].first);
            QCOMPARE(m_reports[i].fraction, expected[i].second);
        }
        QCOMPARE(written.units.size(), 3);
        for (const UnitRecord &unit : written.units) {
            QCOMPARE(unit.length, 10240.0 / 22050);
            QCOMPARE(unit.deliveredFrames, qint64(10));
        }
        QCOMPARE(m_written, written.units);
        QCOMPARE(written.streamedInto->units, m_written);
    }

    void reencodesToTheTargetAndCopiesTheSegment()
    {
        hybrid({10, 10, 10, 10}, plan({true, false, true, false}));
        // The segment is named through the workspace's root, which a run inherits after its source.
        const QString segment = FFArgument::path(m_workspace->file(QStringLiteral("chapter-3.aac")));
        const QString arguments = QString::fromUtf8(TestSupport::fileContents(path(QStringLiteral("chapter-3.aac.args"))));
        // Each source is read through the descriptor the run inherits, noted after "<".
        QVERIFY2(arguments.contains(QStringLiteral("-i file:/proc/self/fd/3 -map 0:a:0 -vn -sn -dn -ar 22050 -ac 1 -c:a aac "
                                                   "-b:a 128000 -f adts %1 < %2")
                                        .arg(HeldFolder::through(segment, 4), path(QStringLiteral("in3.m4a")))),
                 qPrintable(arguments));
        const QStringList readers = QString::fromUtf8(TestSupport::fileContents(path(QStringLiteral("readers.log"))))
                                        .split(u'\n', Qt::SkipEmptyParts);
        // Readers start ahead of their turn, so the log is in no fixed order.
        QCOMPARE(readers.size(), 4);
        const auto logged = [&](const QString &tail) {
            return std::any_of(readers.begin(), readers.end(), [&](const QString &line) { return line.endsWith(tail); });
        };
        QVERIFY(logged(QStringLiteral(" -i file:/proc/self/fd/3 -map 0:a:0 -c:a copy -f adts pipe:1 < %1").arg(path("in0.m4a"))));
        // A segment's reader reads no source: its first descriptor is the workspace's root.
        QVERIFY(logged(QStringLiteral(" -f aac -i %1 -c:a copy -f adts pipe:1 < %2")
                           .arg(HeldFolder::through(segment, 3), QFileInfo(path(QStringLiteral("work"))).canonicalFilePath())));
        QVERIFY(!logged(path("in3.m4a")));
    }

    void encodesSeveralUnitsAtOnce()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("one core encodes one unit at a time");
        hybrid({10, 10, 10, 10, 10}, plan({true, false, false, false, false}));
        QVERIFY2(mostEncodersAtOnce() >= 2, QByteArray::number(mostEncodersAtOnce()));
        QVERIFY(mostEncodersAtOnce() <= QThread::idealThreadCount());
        for (size_t i = 1; i < m_reports.size(); ++i)
            QVERIFY(m_reports[i].fraction >= m_reports[i - 1].fraction);
        QCOMPARE(m_reports.back().fraction, 1.0);
    }

    // With units encoded at once, the unit named is the first one not yet encoded, so that it only
    // moves on: it stays on a slow first encoding while the others finish.
    void theReportedChapterIsTheFirstNotYetEncoded()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("one core encodes one unit at a time");
        // The first segment's encoder runs longest, while the others finish one after another.
        QVERIFY(TestSupport::writeFileContents(path(QStringLiteral("paced")), "chapter-1.aac"));
        hybrid({10, 10, 10, 10, 10}, plan({true, false, false, false, false}));
        // reSum 40, copy weight 2.5: the re-encoding ends at 40 / 42.5.
        std::vector<int> reencoding;
        for (const Report &report : m_reports) {
            if (report.fraction <= 40 / 42.5 + 1e-9)
                reencoding.push_back(report.index);
        }
        QVERIFY(reencoding.size() > 1);
        QVERIFY(std::all_of(reencoding.begin(), reencoding.end(), [](int index) { return index == 1; }));
    }

    void aFailedReencodingIsADecodingFailure()
    {
        QVERIFY(TestSupport::writeFileContents(path(QStringLiteral("fail-chapter-2.aac")), {}));
        try {
            hybrid({10, 10, 10}, plan({true, true, false}));
            QFAIL("the re-encoding must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Title 2"), QStringLiteral("in2.m4a"),
                                                       QStringLiteral("cannot encode")));
        }
        QVERIFY(loggedText().contains("Re-encoding failed for " + path(QStringLiteral("in2.m4a")) + ": cannot encode"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("readers.log"))));
    }

    void everythingCopied()
    {
        hybrid({10, 30}, plan({true, true}));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("encoders.log"))));
        QCOMPARE(m_reports.size(), size_t(2));
        QCOMPARE(m_reports[0].fraction, 0.25);
        QCOMPARE(m_reports[1].fraction, 1.0);
    }

    void aPlanWithoutTarget()
    {
        try {
            hybrid({10}, BuildPlanner::Plan{ProcessingMode::hybrid, std::nullopt, std::nullopt, {false}});
            QFAIL("a plan without target must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("The plan has no target format.")));
        }
    }
};

QTEST_GUILESS_MAIN(HybridAudioTest)
#include "HybridAudioTest.moc"
