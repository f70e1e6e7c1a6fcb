#include "AudioAnalyzer.h"

#include "base/SourceFile.h"
#include "model/TextRules.h"
#include "mp4/InPlaceFile.h"
#include "mp4/MP4EditList.h"
#include "mp4/MP4TrackReader.h"
#include "tools/AudioProbe.h"
#include "tools/ConcurrentLoop.h"
#include "tools/FFArgument.h"
#include "tools/SourceInput.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Every format and stream tag; of the chapter tags only the title.
const QString entryList = QStringLiteral(
    "format=format_name,duration,bit_rate:format_tags:"
    "stream=index,codec_type,codec_name,profile,sample_rate,channels,bit_rate,duration:"
    "stream_disposition=attached_pic:stream_tags:chapter=start_time,end_time:chapter_tags=title");

// ffprobe's own buffers take a few megabytes; every packet it reads is padded.
constexpr qint64 smallestAllocationBound = 16 * 1024 * 1024;
constexpr qint64 packetPadding = 64;

// Marks closer than this (seconds) to the previous kept mark are duplicates.
constexpr double chapterMergeThreshold = 0.001;

// Numbers are read from the whole text: Qt's conversions would also accept surrounding white space.
const AudioProbe::Stream &audioStream(const AudioProbe &probe)
{
    static const QString audio = QStringLiteral("audio");
    if (!probe.streams)
        throw AudioAnalysisError::noAudioStream();
    const QList<AudioProbe::Stream> &streams = *probe.streams;
    const auto first = std::find_if(streams.begin(), streams.end(),
                                    [](const AudioProbe::Stream &s) { return s.codecType == audio; });
    if (first == streams.end() || !first->codecName)
        throw AudioAnalysisError::noAudioStream();
    return *first;
}

double duration(const AudioProbe::Stream &stream, const std::optional<AudioProbe::Format> &format)
{
    const std::array candidates{stream.duration, format ? format->duration : std::nullopt};
    for (const std::optional<QString> &candidate : candidates) {
        const std::optional<double> seconds = AudioProbe::decimal(candidate);
        if (seconds && *seconds > 0 && std::isfinite(*seconds))
            return *seconds;
    }
    throw AudioAnalysisError::unknownDuration();
}

std::optional<qint64> bitrate(const AudioProbe::Stream &stream, const std::optional<AudioProbe::Format> &format)
{
    if (const std::optional<qint64> rate = AudioProbe::integer(stream.bitRate))
        return rate;
    return AudioProbe::integer(format ? format->bitRate : std::nullopt);
}

int sampleRate(const AudioProbe::Stream &stream)
{
    const std::optional<qint64> rate = AudioProbe::integer(stream.sampleRate);
    if (!rate || *rate < std::numeric_limits<int>::min() || *rate > std::numeric_limits<int>::max())
        return 0;
    return int(*rate);
}

// The stream's tags with the format's merged in (the format wins), keys lowered, values trimmed,
// empty values dropped.
QMap<QString, QString> tags(const AudioProbe::Stream &stream, const std::optional<AudioProbe::Format> &format)
{
    AudioProbe::Tags merged = stream.tags.value_or(AudioProbe::Tags());
    if (format && format->tags)
        merged.insert(*format->tags);
    QMap<QString, QString> result;
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it) {
        const QStringView value = TextRules::trimWhiteSpace(it.value());
        if (!value.isEmpty())
            result.insert(it.key().toLower(), value.toString());
    }
    return result;
}

bool hasEmbeddedCover(const AudioProbe &probe)
{
    static const QString video = QStringLiteral("video");
    if (!probe.streams)
        return false;
    return std::any_of(probe.streams->begin(), probe.streams->end(), [](const AudioProbe::Stream &s) {
        return s.codecType == video && s.disposition && s.disposition->attachedPic == 1;
    });
}

QStringList streamKinds(const AudioProbe &probe)
{
    QStringList kinds;
    for (const AudioProbe::Stream &stream : probe.streams.value_or(QList<AudioProbe::Stream>()))
        kinds.append(stream.codecType.value_or(QString()));
    return kinds;
}

struct ChapterMark
{
    QString title;
    double start = 0;
};

QString chapterTitle(const AudioProbe::Chapter &chapter)
{
    if (!chapter.tags)
        return {};
    for (auto it = chapter.tags->constBegin(); it != chapter.tags->constEnd(); ++it) {
        if (it.key().toLower() == QLatin1String("title"))
            return TextRules::trimWhiteSpace(it.value()).toString();
    }
    return {};
}

// The usable marks in start order, near-duplicates merged into the earlier one. End times are
// never trusted.
QList<ChapterMark> chapterMarks(const QList<AudioProbe::Chapter> &chapters, double duration)
{
    QList<ChapterMark> marks;
    for (const AudioProbe::Chapter &chapter : chapters) {
        const std::optional<double> start = AudioProbe::decimal(chapter.startTime);
        if (start && std::isfinite(*start) && *start >= 0 && *start < duration)
            marks.append(ChapterMark{chapterTitle(chapter), *start});
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const ChapterMark &a, const ChapterMark &b) { return a.start < b.start; });
    QList<ChapterMark> kept;
    for (const ChapterMark &mark : marks) {
        if (kept.isEmpty() || mark.start - kept.last().start > chapterMergeThreshold)
            kept.append(mark);
    }
    return kept;
}

// A gap-free list from 0 to the duration, or nothing when fewer than two marks are usable.
QList<EmbeddedChapter> embeddedChapters(const QList<AudioProbe::Chapter> &chapters, double duration)
{
    const QList<ChapterMark> marks = chapterMarks(chapters, duration);
    if (marks.size() < 2)
        return {};
    QList<EmbeddedChapter> result;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const double start = i == 0 ? 0 : marks[i].start;
        const double end = i + 1 < marks.size() ? marks[i + 1].start : duration;
        result.append(EmbeddedChapter{marks[i].title, start, end});
    }
    return result;
}

// The edit list of an MPEG-4 file's sound track and where its samples lie, read through the
// descriptor the file is analysed through. Nothing for any other file, or one whose list cannot be
// read (or lies in a "moov" atom too large to read), which is taken to play every sample it stores.
std::optional<MP4EditList::SoundEdits> soundTrackOf(const SourceFile &source)
{
    try {
        const InPlaceFile file(source.descriptor());
        if (file.read(4, 4) != "ftyp")
            return std::nullopt;
        return MP4EditList::read(file, MP4TrackReader::largestMoovRead);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

AudioAnalyzer::Outcome outcomeOf(const AudioAnalyzer &analyzer, const QUrl &url, std::stop_token stop)
{
    try {
        return analyzer.analyze(url, stop);
    } catch (const AudioAnalysisError &error) {
        return error;
    } catch (const FFmpegError &error) {
        return error;
    } catch (const CancellationError &error) {
        return error;
    }
}

} // namespace

AudioAnalyzer::AudioAnalyzer(const FFmpegTools &tools, qint64 largestPicture)
    : m_tools(tools), m_largestPicture(largestPicture)
{
}

qint64 AudioAnalyzer::allocationBound() const
{
    return std::max(4 * m_largestPicture, smallestAllocationBound) + packetPadding;
}

void AudioAnalyzer::analyze(const QList<QUrl> &urls, int maxConcurrent, const ResultHandler &onResult,
                            std::stop_token stop) const
{
    // Every file is analysed under the batch's own stop, so that a handler that fails lets the
    // analyses under way end and hand over their outcomes; no further file starts.
    std::mutex delivery;
    std::exception_ptr handlerFailure;
    try {
        ConcurrentLoop::run(int(urls.size()), std::max(0, maxConcurrent), stop, [&](int index, std::stop_token) {
            const AudioAnalyzer::Outcome outcome = outcomeOf(*this, urls[index], stop);
            const std::lock_guard guard(delivery);
            try {
                onResult(urls[index], outcome);
            } catch (...) {
                if (!handlerFailure)
                    handlerFailure = std::current_exception();
                throw;
            }
        });
    } catch (const CancellationError &) {
        // A stopped batch ends quietly: the files under way handed over their cancellation.
        if (!handlerFailure && !stop.stop_requested())
            throw;
    }
    if (handlerFailure)
        std::rethrow_exception(handlerFailure);
}

QStringList AudioAnalyzer::probeArguments(const QUrl &url)
{
    return {QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_entries"),
            entryList, FFArgument::path(url)};
}

AudioFileInfo AudioAnalyzer::analyze(const QUrl &url, std::stop_token stop) const
{
    throwIfCancelled(stop);
    try {
        const SourceFile source = SourceFile::open(url);
        // A sound track whose samples lie in another file holds none of its own here; its reader
        // would read those of the file it names, which the user never chose.
        const std::optional<MP4EditList::SoundEdits> track = soundTrackOf(source);
        if (track && track->samplesElsewhere)
            throw AudioAnalysisError::referencesOtherFiles();
        const FFmpegProcess::Result probed = probe(source, std::move(stop));
        AudioFileInfo info = parse(probed.standardOutput, url);
        // Read without its pictures, the file shows no stream of them.
        if (probed.picturesLeftOut)
            info.hasEmbeddedCover = true;
        info.edit = track ? MP4EditList::edited(*track, info.sampleRate) : std::nullopt;
        info.stamp = source.stamp();
        return info;
    } catch (const SourceFile::Refused &refused) {
        if (refused.kind() == SourceFile::Refused::Kind::notRegular)
            throw AudioAnalysisError::notRegularFile();
        throw AudioAnalysisError::unreadable(refused.description());
    }
}

FFmpegProcess::Result AudioAnalyzer::probe(const SourceFile &source, std::stop_token stop) const
{
    const QStringList bounded = QStringList{QStringLiteral("-max_alloc"), QString::number(allocationBound())}
        + probeArguments(source.url());
    try {
        return m_tools.withLargestPicture(m_largestPicture)
            .ffprobe(bounded, source)
            ->run({}, FFmpegProcess::StandardOutput::capture(), {}, std::move(stop));
    } catch (const FFmpegError &error) {
        if (error.kind() != FFmpegError::Kind::failed)
            throw;
        if (SourceInput::refusedFormat(error.details()))
            throw AudioAnalysisError::referencesOtherFiles();
        throw AudioAnalysisError::unreadable(error.details());
    } catch (const std::system_error &error) {
        // The run could not set up its pipes, typically for want of file descriptors.
        throw FFmpegError::launchFailed(QString::fromLocal8Bit(error.what()));
    }
}

AudioFileInfo AudioAnalyzer::parse(const QByteArray &json, const QUrl &url)
{
    AudioProbe probe;
    try {
        probe = AudioProbe::decode(json);
    } catch (const AudioProbe::DecodingError &error) {
        throw AudioAnalysisError::unreadable(QStringLiteral("Unexpected ffprobe output: ") + error.description());
    }
    const AudioProbe::Stream &stream = audioStream(probe);
    const double seconds = duration(stream, probe.format);
    const QString container = probe.format ? probe.format->formatName.value_or(QString()) : QString();
    AudioFileInfo info(url, seconds, format(*stream.codecName, container), *stream.codecName, stream.profile,
                       sampleRate(stream), stream.channels.value_or(0), bitrate(stream, probe.format),
                       tags(stream, probe.format), hasEmbeddedCover(probe),
                       embeddedChapters(probe.chapters.value_or(QList<AudioProbe::Chapter>()), seconds));
    info.streams = streamKinds(probe);
    return info;
}

AudioFormat AudioAnalyzer::format(const QString &codec, const QString &container)
{
    using Kind = AudioFormat::Kind;
    static const std::array<std::pair<QLatin1String, Kind>, 6> exactCodecs{{
        {QLatin1String("mp3"), Kind::mp3},
        {QLatin1String("aac"), Kind::aac},
        {QLatin1String("alac"), Kind::alac},
        {QLatin1String("flac"), Kind::flac},
        {QLatin1String("vorbis"), Kind::ogg},
        {QLatin1String("opus"), Kind::opus},
    }};
    for (const auto &[name, kind] : exactCodecs) {
        if (codec == name)
            return AudioFormat::of(kind);
    }
    if (codec.startsWith(QLatin1String("wma")))
        return AudioFormat::of(Kind::wma);
    if (codec.startsWith(QLatin1String("pcm_"))) {
        if (container.contains(QLatin1String("aiff")))
            return AudioFormat::of(Kind::aiff);
        if (container.contains(QLatin1String("wav")))
            return AudioFormat::of(Kind::wav);
    }
    return AudioFormat{AudioFormat::Other{codec}};
}
