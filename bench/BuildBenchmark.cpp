// Builds one generated book per processing mode with the engine and with one bare ffmpeg command,
// and prints wall time, the peak memory of this process during the engine's build and the largest
// chapter-mark error of each output.
//
//   marlowen-build-bench [--files N] [--seconds S] [--work DIR] [--modes transcode,passthrough,hybrid]
//                        [--sources sine|noise|speech|mixed] [--encoders mp3|many]
//
// With --encoders many the transcoded book's files come from several encoders in turn: MP3, Vorbis
// at 44.1 and 48 kHz, WMA at 48 kHz, Opus and FLAC.
//
// With noise sources (pink noise, or pink noise that swells and fades like speech) or mixed ones
// (spoken sentences, digital silence and chords over a beat, with music starting just after each
// place where two stretches meet) the transcoded books are also decoded and compared with their
// sources window by window (see SeamMeasure): a seam where separately encoded stretches meet would
// show as a dip under the median, or as windows after a join worse than one encoder's. One long
// file is --files 1 --seconds 7200.
//
// The generated sources are kept in the work folder and reused by later runs.

#include "PeakMemory.h"
#include "SeamMeasure.h"
#include "plan/BuildPlanner.h"
#include "build/FFMetadataWriter.h"
#include "build/M4BBuilder.h"
#include "build/ProgressBudget.h"
#include "build/StretchedTranscode.h"
#include "tools/ConcurrentLoop.h"
#include "plan/AACBitrate.h"
#include "tools/AudioAnalyzer.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/resource.h>

namespace {

constexpr int sampleRate = 44100;

struct Options
{
    int files = 120;
    double seconds = 300;
    QString work = QDir::temp().filePath(QStringLiteral("marlowen-bench"));
    QStringList modes = {QStringLiteral("transcode"), QStringLiteral("passthrough"), QStringLiteral("hybrid")};
    QString sources = QStringLiteral("sine");
    QString encoders = QStringLiteral("mp3");
};

// One generated source with what the benchmark measured of it.
struct Source
{
    QString path;
    AudioFileInfo info;
    qint64 packets = 0; // AAC frames the demuxer delivers (copied sources)
    qint64 samples = 0; // samples per channel as decoded
};

struct Outcome
{
    double seconds = 0;
    double peakMegabytes = 0;
    double startMegabytes = 0; // resident when the build starts
    double markError = 0; // seconds
    QString output;
    QString note;
};

FFmpegTools tools()
{
    return FFmpegTools(QUrl::fromLocalFile(QStringLiteral(MARLOWEN_BENCH_HELPERS_DIR)));
}

QByteArray run(const std::shared_ptr<FFmpegProcess> &process)
{
    return process->run({}, FFmpegProcess::StandardOutput::capture()).standardOutput;
}

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &key = arguments[i];
        const QString &value = arguments[i + 1];
        if (key == QStringLiteral("--files"))
            options.files = value.toInt();
        else if (key == QStringLiteral("--seconds"))
            options.seconds = value.toDouble();
        else if (key == QStringLiteral("--work"))
            options.work = value;
        else if (key == QStringLiteral("--modes"))
            options.modes = value.split(u',');
        else if (key == QStringLiteral("--sources"))
            options.sources = value;
        else if (key == QStringLiteral("--encoders"))
            options.encoders = value;
    }
    return options;
}

QStringList sourcesFor(const Options &options, const QString &mode);

QString sourcePath(const Options &options, int index, const QString &extension)
{
    QString kind = options.sources == QStringLiteral("sine") ? QString() : QStringLiteral("-") + options.sources;
    if (options.encoders != QStringLiteral("mp3"))
        kind += QStringLiteral("-") + options.encoders;
    return QDir(options.work).filePath(QStringLiteral("sources-%1-%2%3/%4.%5")
                                           .arg(options.files)
                                           .arg(options.seconds)
                                           .arg(kind)
                                           .arg(index, 4, 10, QChar(u'0'))
                                           .arg(extension));
}

double lengthOf(const Options &options, int index)
{
    // Files of slightly different lengths, so that marks cannot line up by chance.
    return options.seconds + (index % 7) * 0.37;
}

// A sine tone; pink noise; or pink noise that swells and fades at the pace of syllables.
QString signal(const Options &options, int index)
{
    const double length = lengthOf(options, index);
    if (options.sources == QStringLiteral("noise"))
        return QStringLiteral("anoisesrc=color=pink:sample_rate=%1:seed=%2:duration=%3").arg(sampleRate).arg(index + 1).arg(length);
    if (options.sources == QStringLiteral("speech"))
        return QStringLiteral("anoisesrc=color=pink:sample_rate=%1:seed=%2:duration=%3,tremolo=f=4:d=0.8,lowpass=f=5000")
            .arg(sampleRate)
            .arg(index + 1)
            .arg(length);
    return QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(200 + index * 7).arg(sampleRate).arg(length);
}

// Processor seconds of this process and of its ended children so far.
double processorSeconds()
{
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

SeamMeasure measureSeams(const QList<Source> &sources, const QString &book, const QList<qint64> &joins)
{
    QStringList paths;
    for (const Source &source : sources)
        paths.append(source.path);
    return SeamMeasure::measure(tools(), paths, book, sampleRate, 2, joins);
}

// The seam figures of a transcoded book against its sources, at the joins the engine makes for them.
QString seams(const SeamMeasure &measure)
{
    return QStringLiteral("median SNR %1 dB, lowest window %2 dB under it (window %3 of %4), at the joins %5 dB under it")
        .arg(measure.median, 0, 'f', 2)
        .arg(measure.lowestUnderMedian, 0, 'f', 2)
        .arg(measure.lowestWindow)
        .arg(measure.windows)
        .arg(measure.lowestNearJoinsUnderMedian, 0, 'f', 2);
}

QList<qint64> joinsOf(const QList<Source> &sources)
{
    qint64 samples = 0;
    double seconds = 0;
    for (const Source &source : sources) {
        samples += source.samples;
        seconds += source.info.duration;
    }
    const int cores = std::clamp(QThread::idealThreadCount(), 1, 16);
    QList<qint64> joins;
    const QList<StretchedTranscode::Stretch> stretches =
        StretchedTranscode::layout(samples, StretchedTranscode::stretchCount(seconds, cores));
    for (qsizetype j = 1; j < stretches.size(); ++j)
        joins.append(stretches[j].begin);
    return joins;
}

// Mixed sources: what sounds at each moment of the book.
enum class Sound { music, speech, silence };

// Each source's samples as generated (the MP3 files keep them exactly), and the places where the
// stretched path joins the stretches of a book of such sources, in seconds.
QList<qint64> plannedSamples(const Options &options)
{
    QList<qint64> samples;
    for (int i = 0; i < options.files; ++i)
        samples.append(std::llround(lengthOf(options, i) * sampleRate));
    return samples;
}

QList<double> plannedJoins(const Options &options)
{
    qint64 total = 0;
    for (const qint64 samples : plannedSamples(options))
        total += samples;
    const int cores = std::clamp(QThread::idealThreadCount(), 1, 16);
    const QList<StretchedTranscode::Stretch> stretches =
        StretchedTranscode::layout(total, StretchedTranscode::stretchCount(double(total) / sampleRate, cores));
    QList<double> joins;
    for (qsizetype j = 1; j < stretches.size(); ++j)
        joins.append(double(stretches[j].begin) / sampleRate);
    return joins;
}

// A book that cycles through chords over a beat, speech and a breath of digital silence, and where
// each join falls after half a minute of speech and three seconds of silence, half a second before
// music starts: where an encoder that has just started meets the hardest change.
Sound soundAt(double t, const QList<double> &joins)
{
    for (const double join : joins) {
        if (t >= join - 30 && t < join - 3)
            return Sound::speech;
        if (t >= join - 3 && t < join + 0.5)
            return Sound::silence;
        if (t >= join + 0.5 && t < join + 45)
            return Sound::music;
    }
    const double m = std::fmod(t, 100);
    return m < 45 ? Sound::music : (m >= 85 && m < 88) ? Sound::silence : Sound::speech;
}

// Interleaved stereo float samples of `seconds` of a generated sound, made once in the work folder.
QByteArray material(const QString &work, const QString &name, const QStringList &input)
{
    const QString path = QDir(work).filePath(name + QStringLiteral(".f32"));
    if (!QFileInfo::exists(path))
        tools().ffmpeg(input + QStringList{"-ar", QString::number(sampleRate), "-ac", "2", "-f", "f32le",
                                           FFArgument::path(QUrl::fromLocalFile(path))})
            ->run({}, FFmpegProcess::StandardOutput::discard());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The samples [from, from + samples) of a mixed book, in samples of the book, taken from two minutes
// of chords over a beat and the spoken sentences, each repeated.
QByteArray mixedPart(const QByteArray &music, const QByteArray &speech, qint64 from, qint64 samples,
                     const QList<double> &joins)
{
    constexpr qint64 frame = 8;
    QByteArray part(samples * frame, '\0');
    for (qint64 k = 0; k < samples; ++k) {
        const qint64 at = from + k;
        const QByteArray *source = nullptr;
        switch (soundAt(double(at) / sampleRate, joins)) {
        case Sound::music: source = &music; break;
        case Sound::speech: source = &speech; break;
        case Sound::silence: break;
        }
        if (source && !source->isEmpty())
            std::memcpy(part.data() + k * frame, source->constData() + (at % (source->size() / frame)) * frame, frame);
    }
    return part;
}

// The encoder of a source, by its name: "0003.mp3", "0004.48.ogg" (Vorbis at 48 kHz)...
QStringList encoderFor(const QString &path)
{
    const QString extension = QFileInfo(path).suffix();
    QStringList codec;
    if (extension == QStringLiteral("mp3"))
        codec = {"-c:a", "libmp3lame", "-b:a", "128k"};
    else if (extension == QStringLiteral("ogg"))
        codec = {"-c:a", "libvorbis", "-q:a", "4"};
    else if (extension == QStringLiteral("wma"))
        codec = {"-c:a", "wmav2", "-b:a", "128k"};
    else if (extension == QStringLiteral("opus"))
        codec = {"-c:a", "libopus", "-b:a", "96k"};
    else if (extension == QStringLiteral("flac"))
        codec = {"-c:a", "flac"};
    else
        codec = {"-c:a", "aac", "-b:a", "96k"};
    if (QFileInfo(path).completeSuffix().startsWith(QStringLiteral("48.")))
        codec += {"-ar", "48000"};
    return codec;
}

// Makes the sources not yet made: a sine tone, noise or a mixed book per file, as AAC-LC in MP4 for
// the modes that copy and as MP3.
void generate(const Options &options)
{
    QDir().mkpath(QFileInfo(sourcePath(options, 0, QStringLiteral("m4a"))).path());
    const FFmpegTools ffmpeg = tools();
    const bool mixed = options.sources == QStringLiteral("mixed");
    const QString speech = QDir(options.work).filePath(QStringLiteral("speech.wav"));
    if (mixed && !QFileInfo::exists(speech))
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-w"), speech,
                           QStringLiteral("The history of the river begins in the mountains, where the snow melts slowly "
                                          "in spring. Small streams gather into brooks, and the brooks into a current "
                                          "that carries stones, leaves and the memory of winter down to the valley. "
                                          "Farmers have always watched it with a mixture of hope and fear, for the same "
                                          "water that feeds the fields can take them away in a single night.")});
    QStringList paths;
    for (const QString &mode : options.modes)
        paths += sourcesFor(options, mode);
    paths.removeDuplicates();
    const QList<qint64> samples = plannedSamples(options);
    QList<double> starts;
    double start = 0;
    for (const qint64 count : samples) {
        starts.append(start);
        start += double(count) / sampleRate;
    }
    const QList<double> joins = plannedJoins(options);
    const QString chords = QStringLiteral(
        "0.18*(sin(2*PI*(220+55*floor(mod(t,8)/2))*t)+0.8*sin(2*PI*(277+40*floor(mod(t,8)/2))*t)"
        "+0.7*sin(2*PI*(330+33*floor(mod(t,8)/2))*t))*(0.55+0.45*exp(-6*mod(t,0.5)))"
        "+0.5*sin(2*PI*55*t)*exp(-18*mod(t,0.5))+0.25*(random(0)*2-1)*exp(-50*mod(t+0.25,0.5))");
    const QByteArray music = mixed ? material(options.work, QStringLiteral("chords"),
                                              {"-f", "lavfi", "-i", QStringLiteral("aevalsrc='%1':s=%2:d=120").arg(chords).arg(sampleRate)})
                                   : QByteArray();
    const QByteArray speaking = mixed ? material(options.work, QStringLiteral("speech"),
                                                 {"-i", FFArgument::path(QUrl::fromLocalFile(speech))})
                                      : QByteArray();
    ConcurrentLoop::run(int(paths.size()), QThread::idealThreadCount(), {}, [&](int job, std::stop_token) {
        const QString &path = paths[job];
        if (QFileInfo::exists(path))
            return;
        const int index = QFileInfo(path).baseName().toInt();
        const QString extension = QFileInfo(path).suffix();
        const QString partial = path + QStringLiteral(".part.") + extension;
        QFile::remove(partial);
            QString pcm;
        if (mixed) {
            pcm = path + QStringLiteral(".part.f32");
            QFile part(pcm);
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || part.write(mixedPart(music, speaking, qint64(std::llround(starts[index] * sampleRate)), samples[index], joins)) < 0)
                return;
        }
        const QStringList input = mixed ? QStringList{"-f", "f32le", "-ar", QString::number(sampleRate), "-ac", "2", "-i",
                                                      FFArgument::path(QUrl::fromLocalFile(pcm))}
                                        : QStringList{"-f", "lavfi", "-i", signal(options, index)};
        const QStringList codec = encoderFor(path);
        ffmpeg.ffmpeg(input + QStringList{"-ac", "2"} + codec + QStringList{FFArgument::path(QUrl::fromLocalFile(partial))})
            ->run({}, FFmpegProcess::StandardOutput::discard());
        QFile::rename(partial, path);
        if (mixed)
            QFile::remove(pcm);
    });
}

Source measure(const QString &path)
{
    const FFmpegTools probe = tools();
    const QString file = FFArgument::path(QUrl::fromLocalFile(path));
    Source source;
    source.path = path;
    source.info = AudioAnalyzer(probe).analyze(QUrl::fromLocalFile(path));
    source.packets = run(probe.ffprobe({"-count_packets", "-select_streams", "a:0", "-show_entries", "stream=nb_read_packets",
                                        "-of", "csv=p=0", file}))
                         .trimmed()
                         .toLongLong();
    if (source.info.sampleRate == sampleRate && !path.endsWith(QStringLiteral(".ogg"))) {
        for (const QByteArray &line : run(probe.ffprobe({"-select_streams", "a:0", "-show_entries", "frame=nb_samples",
                                                         "-of", "csv=p=0", file}))
                                          .split('\n'))
            source.samples += line.trimmed().toLongLong();
    } else {
        // At the book's rate, and an Ogg stream as its granules time it.
        source.samples = run(probe.ffmpeg({"-ss", "0", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar",
                                           QString::number(sampleRate), "-f", "s16le", "pipe:1"}))
                             .size()
            / 2;
    }
    return source;
}

QList<Source> measureAll(const QStringList &paths)
{
    std::vector<Source> sources(size_t(paths.size()));
    ConcurrentLoop::run(int(paths.size()), 6, {}, [&](int i, std::stop_token) { sources[size_t(i)] = measure(paths[i]); });
    return QList<Source>(sources.begin(), sources.end());
}

QStringList sourcesFor(const Options &options, const QString &mode)
{
    QStringList paths;
    // MP3, Vorbis at 44.1 and 48 kHz, WMA at 48 kHz, Opus and FLAC.
    static const QString many[] = {QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("48.wma"),
                                   QStringLiteral("48.ogg"), QStringLiteral("opus"), QStringLiteral("flac")};
    for (int i = 0; i < options.files; ++i) {
        const bool mp3 = mode == QStringLiteral("transcode") || (mode == QStringLiteral("hybrid") && i % 3 == 2);
        const bool encoders = mode == QStringLiteral("transcode") && options.encoders == QStringLiteral("many");
        paths.append(sourcePath(options, i, encoders ? many[i % std::size(many)] : mp3 ? QStringLiteral("mp3") : QStringLiteral("m4a")));
    }
    return paths;
}

Audiobook bookOf(const QList<Source> &sources, const QByteArray &cover)
{
    Audiobook book;
    book.metadata.title = QStringLiteral("Benchmark");
    book.metadata.author = QStringLiteral("Marlowen");
    book.metadata.language = QStringLiteral("eng");
    for (qsizetype i = 0; i < sources.size(); ++i) {
        Chapter chapter;
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = sources[i].info.url;
        chapter.title = QStringLiteral("Chapter %1").arg(i + 1);
        chapter.analysis.value = Chapter::Analysis::Ready{sources[i].info};
        book.chapters.append(chapter);
    }
    book.cover = Cover{cover, 600, 600};
    return book;
}

EncodingSettings settings()
{
    EncodingSettings settings;
    settings.sampleRate = sampleRate;
    settings.bitrate = 128000;
    return settings;
}

// Where each source's audio starts in a correct output: copied sources take their AAC frames,
// sources encoded alone their encoder's frames (one frame of delay, the last one padded), and a
// book encoded as one stream the decoded samples.
QList<double> exactStarts(const QList<Source> &sources, const BuildPlanner::Plan &plan, bool oneStream)
{
    QList<double> starts;
    qint64 position = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        starts.append(double(position) / sampleRate);
        const qint64 samples = sources[i].samples;
        if (oneStream)
            position += samples;
        else if (plan.copiesFile(i))
            position += sources[i].packets * 1024;
        else
            position += ((samples + 1023) / 1024 + 1) * 1024;
    }
    return starts;
}

double markError(const QString &output, const QList<double> &expected)
{
    const QJsonObject json = QJsonDocument::fromJson(run(tools().ffprobe(
        {"-print_format", "json", "-show_chapters", FFArgument::path(QUrl::fromLocalFile(output))}))).object();
    const QJsonArray chapters = json[QStringLiteral("chapters")].toArray();
    if (chapters.size() != expected.size())
        return INFINITY;
    double worst = 0;
    for (qsizetype i = 0; i < chapters.size(); ++i)
        worst = std::max(worst, std::abs(chapters[i][QStringLiteral("start_time")].toString().toDouble() - expected[i]));
    return worst;
}

Outcome ours(const QString &work, const Audiobook &book, const BuildPlanner::Plan &plan, const QList<double> &expected,
             double *reencodingSeconds)
{
    const QString destination = QDir(work).filePath(QStringLiteral("ours"));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    double reSum = 0;
    double total = 0;
    for (qsizetype i = 0; i < book.chapters.size(); ++i) {
        const double duration = book.chapters[i].info()->duration;
        total += duration;
        reSum += plan.copiesFile(i) ? 0 : duration;
    }
    const ProgressBudget::Part copying = ProgressBudget::hybridCopying(reSum, total);
    const double reencoded = ProgressBudget::audio * copying.before / copying.whole;

    QElapsedTimer timer;
    std::mutex lock;
    double reencodingEnd = 0;
    QList<std::pair<BuildProgress::Stage, double>> stages;
    const auto progress = [&](const BuildProgress &report) {
        const std::lock_guard guard(lock);
        if (stages.isEmpty() || stages.last().first != report.stage || report.fraction == 1.0)
            stages.append({report.stage, double(timer.nsecsElapsed()) / 1e9});
        if (reencodingEnd == 0 && report.stage == BuildProgress::Stage::encoding && report.fraction >= reencoded - 1e-9)
            reencodingEnd = double(timer.nsecsElapsed()) / 1e9;
    };
    PeakMemory::resetPeak();
    const double resident = PeakMemory::residentMegabytes();
    timer.start();
    const M4BBuilder builder(tools(), QUrl::fromLocalFile(QDir(work).filePath(QStringLiteral("workspaces"))));
    const BuildResult result = builder.build(book, settings(), QUrl::fromLocalFile(destination), progress);
    Outcome outcome;
    outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
    outcome.peakMegabytes = PeakMemory::peakMegabytes();
    outcome.startMegabytes = resident;
    outcome.output = result.outputURL.toLocalFile();
    outcome.markError = markError(outcome.output, expected);
    static const char *names[] = {"preparing", "encoding", "finalizing", "verifying", "saving"};
    for (const auto &[stage, at] : stages)
        outcome.note += QStringLiteral(" %1 %2").arg(QLatin1String(names[int(stage)])).arg(at, 0, 'f', 2);
    if (reencodingSeconds)
        *reencodingSeconds = reencodingEnd;
    return outcome;
}

QString concatList(const QString &work, const QList<Source> &sources)
{
    QString text;
    for (const Source &source : sources)
        text += QStringLiteral("file '") + QString(source.path).replace(u'\'', QStringLiteral("'\\''")) + QStringLiteral("'\n");
    const QString path = QDir(work).filePath(QStringLiteral("bare-list.txt"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

// One ffmpeg command over the same sources with the same ffmetadata and cover; its chapter marks
// come from the sources' analysed durations. Mixed codecs cannot go through the concat demuxer, and
// the demuxer does not place each MP3's samples as its own decoding does, so an encoded book goes
// through the concat filter: one encoder over the sources' samples, which the seam figures compare.
Outcome bare(const QString &work, const Audiobook &book, const QList<Source> &sources, const QString &mode,
             const QList<double> &expected)
{
    QStringList titles;
    QList<double> durations;
    for (const Source &source : sources) {
        titles.append(QStringLiteral("Chapter %1").arg(titles.size() + 1));
        durations.append(source.info.duration);
    }
    const QString metadata = QDir(work).filePath(QStringLiteral("bare-metadata.txt"));
    QFile metadataFile(metadata);
    metadataFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    metadataFile.write(FFMetadataWriter::document(book.metadata, FFMetadataWriter::markers(titles, durations)).toUtf8());
    metadataFile.close();
    const QString cover = QDir(work).filePath(QStringLiteral("cover.jpg"));
    const QString output = QDir(work).filePath(QStringLiteral("bare.m4b"));
    QFile::remove(output);
    const auto file = [](const QString &path) { return FFArgument::path(QUrl::fromLocalFile(path)); };

    QStringList arguments;
    int inputs = 1;
    if (mode != QStringLiteral("passthrough")) {
        QString graph;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            arguments << QStringLiteral("-i") << file(sources[i].path);
            graph += QStringLiteral("[%1:a]").arg(i);
        }
        inputs = int(sources.size());
        graph += QStringLiteral("concat=n=%1:v=0:a=1[a]").arg(sources.size());
        arguments << QStringLiteral("-filter_complex") << graph;
    } else {
        arguments << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe") << QStringLiteral("0")
                  << QStringLiteral("-i") << file(concatList(work, sources));
    }
    arguments << QStringLiteral("-f") << QStringLiteral("ffmetadata") << QStringLiteral("-i") << file(metadata)
              << QStringLiteral("-f") << QStringLiteral("image2") << QStringLiteral("-pattern_type") << QStringLiteral("none")
              << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-i") << file(cover);
    arguments << QStringLiteral("-map") << (mode != QStringLiteral("passthrough") ? QStringLiteral("[a]") : QStringLiteral("0:a"))
              << QStringLiteral("-map") << QStringLiteral("%1:v").arg(inputs + 1) << QStringLiteral("-disposition:v")
              << QStringLiteral("attached_pic") << QStringLiteral("-map_metadata") << QString::number(inputs)
              << QStringLiteral("-map_chapters") << QString::number(inputs);
    if (mode == QStringLiteral("passthrough"))
        arguments << QStringLiteral("-c") << QStringLiteral("copy");
    else
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                  << QString::number(AACBitrate::effective(settings())) << QStringLiteral("-c:v") << QStringLiteral("copy");
    arguments << QStringLiteral("-f") << QStringLiteral("ipod") << QStringLiteral("-brand") << QStringLiteral("M4B ")
              << file(output);

    QElapsedTimer timer;
    timer.start();
    tools().ffmpeg(arguments)->run({}, FFmpegProcess::StandardOutput::discard());
    Outcome outcome;
    outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
    outcome.output = output;
    outcome.markError = markError(output, expected);
    return outcome;
}

// The re-encodings of a hybrid book run one after another, as the same ffmpeg command lines.
double oneAtATime(const QString &work, const QList<Source> &sources, const BuildPlanner::Plan &plan)
{
    const EncodingSettings target = plan.encodingSettings(settings());
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (plan.copiesFile(i))
            continue;
        const QString segment = QDir(work).filePath(QStringLiteral("sequential.aac"));
        QFile::remove(segment);
        tools()
            .ffmpeg({"-i", FFArgument::path(QUrl::fromLocalFile(sources[i].path)), "-map", "0:a:0", "-vn", "-sn", "-dn",
                     "-ar", QString::number(target.sampleRate), "-ac", QString::number(plan.target->channels), "-c:a", "aac", "-b:a",
                     QString::number(AACBitrate::effective(target)), "-f", "adts",
                     FFArgument::path(QUrl::fromLocalFile(segment))})
            ->run({}, FFmpegProcess::StandardOutput::discard());
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

void print(const char *format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const Options options = parse(application.arguments());
    QDir().mkpath(options.work);
    print("Sources: %d files of about %.0f s in %s (%d cores)\n", options.files, options.seconds,
          qPrintable(options.work), QThread::idealThreadCount());
    generate(options);
    const QString cover = QDir(options.work).filePath(QStringLiteral("cover.jpg"));
    if (!QFileInfo::exists(cover))
        tools()
            .ffmpeg({"-f", "lavfi", "-i", "testsrc=size=600x600", "-frames:v", "1", "-update", "1",
                     FFArgument::path(QUrl::fromLocalFile(cover))})
            ->run({}, FFmpegProcess::StandardOutput::discard());
    QFile coverFile(cover);
    coverFile.open(QIODevice::ReadOnly);
    const QByteArray coverBytes = coverFile.readAll();

    print("%-12s %9s %9s %9s %11s %11s %9s %10s %16s %16s\n", "mode", "ours s", "bare s", "ours/bare", "ours cpu s",
          "bare cpu s", "cpu o/b", "peak MB", "mark error ms", "bare error ms");
    QStringList notes;
    for (const QString &mode : options.modes) {
        const QList<Source> sources = measureAll(sourcesFor(options, mode));
        const Audiobook book = bookOf(sources, coverBytes);
        const BuildPlanner::Plan plan = BuildPlanner::plan(book.chapters, settings());
        const bool transcode = plan.mode == ProcessingMode::transcode;
        double reencoding = 0;
        const double loadBefore = loadAverage();
        const double processorBefore = processorSeconds();
        const Outcome mine = ours(options.work, book, plan, exactStarts(sources, plan, transcode), &reencoding);
        const double loadBetween = loadAverage();
        const double processorBetween = processorSeconds();
        const Outcome theirs = bare(options.work, book, sources, mode, exactStarts(sources, plan, mode != QStringLiteral("passthrough")));
        const double ourProcessor = processorBetween - processorBefore;
        const double bareProcessor = processorSeconds() - processorBetween;
        print("%-12s %9.2f %9.2f %9.2f %11.1f %11.1f %9.2f %10.1f %16.3f %16.3f\n", qPrintable(mode), mine.seconds,
              theirs.seconds, mine.seconds / theirs.seconds, ourProcessor, bareProcessor, ourProcessor / bareProcessor,
              mine.peakMegabytes, mine.markError * 1000, theirs.markError * 1000);
        notes.append(QStringLiteral("%1 load average before ours %2, before bare %3, after %4")
                         .arg(mode)
                         .arg(loadBefore, 0, 'f', 1)
                         .arg(loadBetween, 0, 'f', 1)
                         .arg(loadAverage(), 0, 'f', 1));
        if (transcode) {
            const QList<qint64> joins = joinsOf(sources);
            const SeamMeasure ourSeams = measureSeams(sources, mine.output, joins);
            const SeamMeasure bareSeams = measureSeams(sources, theirs.output, joins);
            notes.append(QStringLiteral("%1 seams, ours (%2 stretches): %3").arg(mode).arg(joins.size() + 1).arg(seams(ourSeams)));
            notes.append(QStringLiteral("%1 seams, bare (one encoder, same windows): %2").arg(mode, seams(bareSeams)));
            notes.append(QStringLiteral("%1 after the joins, ours is at most %2 dB under one encoder (mean of 200 windows)")
                             .arg(mode)
                             .arg(SeamMeasure::shortfallAfterJoins(ourSeams, bareSeams, joins), 0, 'f', 2));
            // The same 5 s after each join, and in the middle of each stretch where no join is: how far
            // two encoders over the same audio stray from each other anyway.
            const qint64 fiveSeconds = 5 * sampleRate / SeamMeasure::windowSamples;
            QString atJoins;
            QString between;
            qint64 previous = 0;
            for (const qint64 join : joins + QList<qint64>{qint64(ourSeams.windows) * SeamMeasure::windowSamples}) {
                const qint64 middle = (previous + join) / 2;
                between += QStringLiteral(" %1").arg(SeamMeasure::difference(ourSeams, bareSeams, middle, fiveSeconds), 0, 'f', 2);
                if (join < qint64(ourSeams.windows) * SeamMeasure::windowSamples)
                    atJoins += QStringLiteral(" %1").arg(SeamMeasure::difference(ourSeams, bareSeams, join, fiveSeconds), 0, 'f', 2);
                previous = join;
            }
            notes.append(QStringLiteral("%1 ours against one encoder over the 5 s after each join (dB, under when negative):%2")
                             .arg(mode, atJoins));
            notes.append(QStringLiteral("%1 the same in the middle of each stretch, where no join is:%2").arg(mode, between));
        }
        notes.append(QStringLiteral("%1 stages (s from the start):%2; resident at the start %3 MB")
                         .arg(mode, mine.note)
                         .arg(mine.startMegabytes, 0, 'f', 1));
        if (plan.mode == ProcessingMode::hybrid) {
            const double sequential = oneAtATime(options.work, sources, plan);
            notes.append(QStringLiteral("hybrid re-encoding: %1 s at once, %2 s one unit at a time: %3x faster")
                             .arg(reencoding, 0, 'f', 2)
                             .arg(sequential, 0, 'f', 2)
                             .arg(sequential / reencoding, 0, 'f', 2));
        }
    }
    for (const QString &note : notes)
        print("%s\n", qPrintable(note));
    print("Chapter marks lie at whole milliseconds, so an error below 0.5 ms is exact.\n");
    return 0;
}
