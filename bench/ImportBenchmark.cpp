// Imports a folder of short MP3 files through the application state, as a drop on the chapter list
// does, and prints how long the whole import took against the same number of bare ffprobe runs six
// at a time, and the longest time the main thread's event loop was kept from running meanwhile.
//
//   marlowen-import-bench [--files N] [--work DIR] [--repeat R]
//   marlowen-import-bench --analyze FILE
//
// The generated folder is kept in the work folder and reused by later runs. --analyze analyses one
// file as the import does, and prints its time and the peak memory of the largest tool run.

#include "state/AppState.h"
#include "engine/EngineAnalyzer.h"
#include "engine/EngineCoverNormaliser.h"
#include "engine/EngineCoverReader.h"
#include "engine/EngineFolderScanner.h"
#include "engine/EngineHousekeeping.h"
#include "tools/ConcurrentLoop.h"
#include "tools/AudioAnalyzer.h"
#include "tools/FFmpegTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

struct Options
{
    int files = 1000;
    int repeat = 2;
    QString work = QDir::temp().filePath(QStringLiteral("marlowen-import-bench"));
};

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (name == QLatin1String("--files"))
            options.files = value.toInt();
        else if (name == QLatin1String("--repeat"))
            options.repeat = value.toInt();
        else if (name == QLatin1String("--work"))
            options.work = value;
    }
    return options;
}

FFmpegTools tools()
{
    return FFmpegTools(QUrl::fromLocalFile(QStringLiteral(MARLOWEN_BENCH_HELPERS_DIR)));
}

// `count` copies of one second of tagged MP3, named as a ripped audiobook's tracks are.
QString makeFolder(const Options &options)
{
    const QString folder = QDir(options.work).filePath(QStringLiteral("Book of %1").arg(options.files));
    QDir().mkpath(folder);
    const QString first = QDir(folder).filePath(QStringLiteral("Track 0001.mp3"));
    if (!QFile::exists(first)) {
        QProcess ffmpeg;
        ffmpeg.start(tools().ffmpegURL().toLocalFile(),
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame", "-metadata",
                      "album=Benchmark Book", "-metadata", "artist=Bench Author", first});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
            qFatal("Cannot make the source file: %s", ffmpeg.readAllStandardError().constData());
    }
    for (int i = 2; i <= options.files; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("Track %1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        if (!QFile::exists(path) && !QFile::copy(first, path))
            qFatal("Cannot copy %s", qPrintable(path));
    }
    return folder;
}

QList<QUrl> filesIn(const QString &folder)
{
    QList<QUrl> files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name))
        files.append(QUrl::fromLocalFile(QDir(folder).filePath(name)));
    return files;
}

// Seconds for one ffprobe run per file, with the analysis's own arguments, six at a time.
double bareProbes(const QList<QUrl> &files)
{
    const FFmpegTools probeTools = tools();
    QElapsedTimer timer;
    timer.start();
    ConcurrentLoop::run(int(files.size()), AudioAnalyzer::defaultMaxConcurrent, {}, [&](int index, std::stop_token) {
        QProcess probe;
        probe.start(probeTools.ffprobeURL().toLocalFile(),
                    FFmpegTools::ffprobeFrontArguments() + AudioAnalyzer::probeArguments(files.at(index)));
        if (!probe.waitForFinished(-1) || probe.exitCode() != 0)
            qFatal("ffprobe failed on %s", qPrintable(files.at(index).toLocalFile()));
        probe.readAllStandardOutput();
    });
    return timer.nsecsElapsed() / 1e9;
}

struct Settings : AppEnvironment::Settings
{
    std::optional<QUrl> destinationFolder() override { return std::nullopt; }
    void chooseDestinationFolder(const QString &, std::function<void(bool)> done) override { done(false); }
    EncodingSettings encodingSettings() const override { return {}; }
    LibraryTarget libraryTarget() const override { return LibraryTarget::none; }
    bool sortWhenAdding() const override { return true; }
};

struct Beep : AppEnvironment::Beep
{
    void beep() override {}
};

struct ImportRun
{
    double seconds = 0;
    double longestStallMs = 0;
    qsizetype ready = 0;
};

// The whole import of the folder, with a 1 ms timer on the main thread whose longest gap is the
// longest time the event loop was kept from running.
ImportRun importThroughTheState(const QString &folder)
{
    AppEnvironment environment;
    environment.settings = std::make_shared<Settings>();
    environment.beep = std::make_shared<Beep>();
    environment.analyzer = std::make_shared<EngineAnalyzer>();
    environment.coverNormaliser = std::make_shared<EngineCoverNormaliser>();
    environment.folderScanner = std::make_shared<EngineFolderScanner>();
    environment.coverReader = std::make_shared<EngineCoverReader>();
    environment.housekeeping = std::make_shared<EngineHousekeeping>();
    environment.locateTools = [] { return std::make_shared<const FFmpegTools>(tools()); };
    environment.workspaceRoot = [] { return QUrl::fromLocalFile(QDir::tempPath()); };
    AppState state(environment);

    ImportRun run;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });

    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(state.addFiles({QUrl::fromLocalFile(folder)}));
    loop.exec();
    run.seconds = timer.nsecsElapsed() / 1e9;
    ticker.stop();
    // The gap that ends the import was measured against the last tick, not against an idle loop.
    run.longestStallMs = std::max(0.0, run.longestStallMs - 1);
    for (const Chapter &chapter : state.book().chapters)
        run.ready += chapter.info().has_value();
    return run;
}

int analyzeOne(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    try {
        const AudioFileInfo info = AudioAnalyzer(tools()).analyze(QUrl::fromLocalFile(path));
        outcome = QStringLiteral("%1, %2 s, %3 Hz, cover %4")
                      .arg(info.codec, QString::number(info.duration), QString::number(info.sampleRate),
                           info.hasEmbeddedCover ? QStringLiteral("yes") : QStringLiteral("no"));
    } catch (const std::exception &error) {
        outcome = QString::fromUtf8(error.what());
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("analysed %s: %.2f s, largest tool run %.0f MB, %s\n", qPrintable(path), timer.elapsed() / 1000.0,
                children.ru_maxrss / 1024.0, qPrintable(outcome));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (const qsizetype at = application.arguments().indexOf(QStringLiteral("--analyze"));
        at >= 0 && at + 1 < application.arguments().size())
        return analyzeOne(application.arguments()[at + 1]);
    const Options options = parse(application.arguments());
    // The import's log lines go to the work folder, not to the user's log.
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir(options.work).filePath(QStringLiteral("state"))));

    const QString folder = makeFolder(options);
    const QList<QUrl> files = filesIn(folder);
    std::printf("%lld files of 1 s in %s\n", qlonglong(files.size()), qPrintable(folder));
    std::printf("run  bare ffprobe x6 (s)  import (s)  import/bare  longest main-thread stall (ms)  ready\n");
    for (int i = 1; i <= options.repeat; ++i) {
        const double bare = bareProbes(files);
        const ImportRun run = importThroughTheState(folder);
        std::printf("%3d  %20.2f  %10.2f  %11.2f  %30.1f  %5lld\n", i, bare, run.seconds, run.seconds / bare,
                    run.longestStallMs, qlonglong(run.ready));
        std::fflush(stdout);
    }
    return 0;
}
