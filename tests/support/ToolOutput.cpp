#include "ToolOutput.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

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

} // namespace ToolOutput
