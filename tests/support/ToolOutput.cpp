#include "ToolOutput.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>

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

} // namespace ToolOutput
