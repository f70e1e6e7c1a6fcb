#include "ToolOutput.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <algorithm>

namespace ToolOutput {

QByteArray run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(QDir(TestSupport::helpersDirectory()).filePath(tool), arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

qint64 audioPackets(const QString &path)
{
    return run(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                                           "stream=nb_read_packets", "-of", "csv=p=0", "file:" + path})
        .trimmed()
        .toLongLong();
}

qint64 heldSamples(const QString &path)
{
    const QList<QByteArray> durations = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0",
                                                                        "-show_entries", "packet=duration", "-of",
                                                                        "csv=p=0", "file:" + path})
                                            .trimmed()
                                            .split('\n');
    return (audioPackets(path) - 1) * 1024 + durations.last().trimmed().toLongLong();
}

qint64 playedSamples(const QString &path, int sampleRate)
{
    const QList<QByteArray> fields = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                                     "stream=time_base,duration_ts", "-of", "csv=p=0",
                                                                     "file:" + path})
                                         .trimmed()
                                         .split(',');
    bool ok = false;
    const qint64 samples = fields.value(1).toLongLong(&ok);
    return fields.value(0) == "1/" + QByteArray::number(sampleRate) && ok ? samples : -1;
}

qint64 decodedPlayedSamples(const QString &path, int sampleRate)
{
    const QByteArray pcm = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-ac", "1",
                                                          "-ar", QString::number(sampleRate), "-f", "s16le", "-"});
    const qint64 decoded = pcm.size() / 2;
    const qint64 played = playedSamples(path, sampleRate);
    return played >= 0 ? std::min(decoded, played) : decoded;
}

bool changeFirstEdit(const QString &path, qint32 durationChange, qint32 mediaTimeChange)
{
    QByteArray bytes = TestSupport::fileContents(path);
    const qsizetype elst = bytes.indexOf("elst");
    if (elst < 0 || bytes.size() < elst + 20 || bytes[elst + 4] != 0)
        return false;
    const auto change = [&](qsizetype at, qint32 by) {
        qToBigEndian(quint32(qFromBigEndian<quint32>(bytes.constData() + at) + quint32(by)), bytes.data() + at);
    };
    change(elst + 12, durationChange);
    change(elst + 16, mediaTimeChange);
    return TestSupport::writeFileContents(path, bytes);
}

bool referToAnotherFile(const QString &path, const QString &alias, const QByteArray &type)
{
    QByteArray bytes = TestSupport::fileContents(path);
    // The "dref" atom's version and flags and its entry count, then the first entry's size, type,
    // version and flags.
    const qsizetype dref = bytes.indexOf("dref");
    const qsizetype mdat = bytes.indexOf("mdat");
    if (dref < 4 || mdat < 4 || mdat < dref || bytes.size() < dref + 24 || type.size() != 4)
        return false;
    bytes.replace(dref + 16, 4, type);
    qToBigEndian(quint32(0), bytes.data() + dref + 20);
    return TestSupport::writeFileContents(alias, bytes.first(mdat - 4));
}

} // namespace ToolOutput
