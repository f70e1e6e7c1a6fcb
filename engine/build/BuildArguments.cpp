#include "BuildArguments.h"

#include "build/SourceContainer.h"
#include "plan/AACBitrate.h"
#include "tools/FFArgument.h"
#include "tools/SourceInput.h"

#include <QFile>
#include <algorithm>
#include <charconv>

namespace BuildArguments {

QString seconds(double seconds)
{
    // ffmpeg reads no exponent form ("5e-05"), so the value is written in fixed notation.
    char buffer[512];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(seconds, 'f', 6);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QStringList cut(const BuildUnit &unit, bool readsFromASeek)
{
    if (!unit.start)
        return readsFromASeek ? QStringList{QStringLiteral("-ss"), seconds(0)} : QStringList{};
    QStringList arguments = {QStringLiteral("-ss"), seconds(*unit.start)};
    if (!unit.readsToEnd)
        arguments << QStringLiteral("-t") << seconds(unit.info.duration);
    return arguments;
}

namespace {

// The time of sample `sample` at `sampleRate`. ffmpeg reads six fractional digits; rounding to the
// nearest microsecond keeps the time within a twentieth of a sample of the sample's own at any rate
// up to 96 kHz.
QString sampleTime(qint64 sample, int sampleRate)
{
    const qint64 microseconds = (sample * 1'000'000 + sampleRate / 2) / sampleRate;
    return QStringLiteral("%1.%2").arg(microseconds / 1'000'000).arg(microseconds % 1'000'000, 6, 10, QChar(u'0'));
}

} // namespace

QStringList playedEnd(const BuildUnit &unit)
{
    const std::optional<qint64> played = SourceContainer::playedSamples(unit.info);
    if ((unit.start && !unit.readsToEnd) || !played || unit.info.sampleRate <= 0)
        return {};
    return {QStringLiteral("-to"), sampleTime(*played, unit.info.sampleRate)};
}

QStringList seek(qint64 sample, int sampleRate)
{
    return {QStringLiteral("-ss"), sampleTime(sample, sampleRate)};
}

QStringList encoder(const EncodingSettings &settings)
{
    // ffmpeg's own AAC encoder at every sample rate; its bit rate is the one the build reports.
    return {
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
        QString::number(AACBitrate::effective(settings)),
    };
}

bool usesAudioToolbox(int sampleRate)
{
    Q_UNUSED(sampleRate);
    return false;
}

QStringList copyReader(const QUrl &file)
{
    return {
        QStringLiteral("-i"), FFArgument::path(file), QStringLiteral("-map"), QStringLiteral("0:a:0"),
        QStringLiteral("-c:a"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"),
        QStringLiteral("pipe:1"),
    };
}

QStringList adtsFileReader(const QUrl &file)
{
    return {QStringLiteral("-f"), QStringLiteral("aac"), QStringLiteral("-i"), FFArgument::path(file),
            QStringLiteral("-c:a"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"),
            QStringLiteral("pipe:1")};
}

QStringList pcmReader(const QStringList &cut, const QUrl &file, int sampleRate, int channels)
{
    return cut + QStringList{
        QStringLiteral("-i"), FFArgument::path(file), QStringLiteral("-map"), QStringLiteral("0:a:0"),
        QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-ar"),
        QString::number(sampleRate), QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-c:a"),
        QStringLiteral("pcm_f32le"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("pipe:1"),
    };
}

namespace {

QStringList pcmEncoder(int sampleRate, int channels, const EncodingSettings &settings, const QStringList &container,
                       const QUrl &output)
{
    return QStringList{
        QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"), QString::number(sampleRate),
        QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-i"), QStringLiteral("pipe:0"),
    } + encoder(settings) + container + QStringList{FFArgument::path(output)};
}

} // namespace

QStringList exactEnd(int sampleRate)
{
    return {QStringLiteral("-movie_timescale"), QString::number(sampleRate)};
}

QStringList pcmWriter(int sampleRate, int channels, const EncodingSettings &settings, const QUrl &output)
{
    return pcmEncoder(sampleRate, channels, settings,
                      exactEnd(sampleRate) + QStringList{QStringLiteral("-f"), QStringLiteral("mp4")}, output);
}

QStringList stretchWriter(int sampleRate, int channels, const EncodingSettings &settings, const QUrl &stretch)
{
    return pcmEncoder(sampleRate, channels, settings, {QStringLiteral("-f"), QStringLiteral("adts")}, stretch);
}

QStringList joinedFrames(qint64 frames, qint64 lastFrameSamples, const QUrl &joined, const QStringList &afterAudio)
{
    // ADTS carries no times; the MPEG-4 muxer counts in samples, so every frame is placed one frame
    // later than it arrives: the priming goes before 0, where the edit list hides it, and the last
    // frame lasts only as long as the stream.
    const QString timing = QStringLiteral("setts=ts=(N-1)*1024:duration=if(eq(N\\,%1)\\,%2\\,1024)")
                               .arg(frames - 1)
                               .arg(lastFrameSamples);
    QStringList arguments = QStringList{QStringLiteral("-f"), QStringLiteral("aac"), QStringLiteral("-thread_queue_size"),
                                        QStringLiteral("8192"), QStringLiteral("-i"), FFArgument::path(joined)}
        + afterAudio;
    arguments.insert(arguments.size() - std::min<qsizetype>(1, afterAudio.size()), QStringLiteral("-bsf:a"));
    arguments.insert(arguments.size() - std::min<qsizetype>(1, afterAudio.size()), timing);
    return arguments;
}

QStringList segmentEncoder(const QStringList &cut, const QUrl &file, int sampleRate, int channels,
                           const EncodingSettings &settings, const QUrl &segment)
{
    return cut
        + QStringList{QStringLiteral("-i"), FFArgument::path(file), QStringLiteral("-map"), QStringLiteral("0:a:0"),
                      QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-ar"),
                      QString::number(sampleRate), QStringLiteral("-ac"), QString::number(channels)}
        + encoder(settings) + QStringList{QStringLiteral("-f"), QStringLiteral("adts"), FFArgument::path(segment)};
}

QStringList adtsInput()
{
    // With several inputs ffmpeg reads each on a thread of its own through a queue of packets, and
    // it pauses 10 ms whenever the queue is empty. The default queue of 8 packets runs empty all the
    // time on a pipe and slows the mux forty-fold; a deep one runs empty only while a reader starts.
    return {QStringLiteral("-f"), QStringLiteral("aac"), QStringLiteral("-thread_queue_size"),
            QStringLiteral("8192"), QStringLiteral("-i"), QStringLiteral("pipe:0")};
}

QStringList concatInput(const QUrl &list)
{
    // The list names its files with a "file:" prefix, which the concat reader opens only when it is
    // told not to be safe; the list is the build's own, and whatever it names is read with no
    // protocol but a local file's and with no reader but the list's own, unless the list lets one.
    // A deep queue keeps the one reader ahead of the mux, as with a pipe.
    return {QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
            QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
            QStringLiteral("concat"), QStringLiteral("-thread_queue_size"), QStringLiteral("8192"),
            QStringLiteral("-i"), FFArgument::path(list)};
}

QByteArray concatList(const QList<qint64> &microseconds)
{
    QByteArray list = "ffconcat version 1.0\n";
    for (qsizetype k = 0; k < microseconds.size(); ++k) {
        // Each file is read as the MPEG-4 file it was checked to be, by the MPEG-4 reader alone.
        list += "file '" + SourceInput::name(int(k)).toLatin1() + "'\n";
        list += "option format_whitelist mov\n";
        list += "duration " + QByteArray::number(microseconds[k]) + "us\n";
    }
    return list;
}

QStringList package(const QStringList &audioInput, const QUrl &metadata, const std::optional<QUrl> &cover,
                    const QString &language, bool includeChapters, const QStringList &tagArguments,
                    const QUrl &output, int movieTimeScale)
{
    QStringList arguments = audioInput;
    arguments << QStringLiteral("-f") << QStringLiteral("ffmetadata") << QStringLiteral("-i") << FFArgument::path(metadata);
    // The image reader takes a path as a numbered pattern unless told otherwise, and a '%' in the
    // workspace path would then name no file.
    if (cover)
        arguments << QStringLiteral("-f") << QStringLiteral("image2") << QStringLiteral("-pattern_type")
                  << QStringLiteral("none") << QStringLiteral("-c:v") << QStringLiteral("mjpeg")
                  << QStringLiteral("-i") << FFArgument::path(*cover);
    // Only the first audio stream: a concat list's first file may hold more.
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0");
    if (cover)
        arguments << QStringLiteral("-map") << QStringLiteral("2:v") << QStringLiteral("-disposition:v")
                  << QStringLiteral("attached_pic");
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("1") << QStringLiteral("-map_chapters")
              << (includeChapters ? QStringLiteral("1") : QStringLiteral("-1"));
    arguments << tagArguments;
    arguments << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=") + language;
    arguments << QStringLiteral("-c") << QStringLiteral("copy");
    if (movieTimeScale > 0)
        arguments << exactEnd(movieTimeScale);
    arguments << QStringLiteral("-f") << QStringLiteral("ipod") << QStringLiteral("-brand") << QStringLiteral("M4B ")
              << FFArgument::path(output);
    return arguments;
}

QStringList frameCount(const QUrl &file)
{
    // The packets the demuxer delivers, which are the frames a copy passes on: a count stored in
    // the container may include frames that an edit list trims.
    return {
        QStringLiteral("-count_packets"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
        QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"),
        QStringLiteral("csv=p=0"), FFArgument::path(file),
    };
}

QStringList firstPacketTime(const QUrl &file)
{
    // The time of the first packet the demuxer delivers, which a copy passes on as the start.
    return {
        QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"),
        QStringLiteral("packet=pts_time"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
        QStringLiteral("-of"), QStringLiteral("csv=p=0"), FFArgument::path(file),
    };
}

} // namespace BuildArguments
