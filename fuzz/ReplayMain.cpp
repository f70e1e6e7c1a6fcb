// Feeds every file named on the command line, or found in a folder named there, to the target's
// entry point, as libFuzzer would: the normal test build replays the committed seeds and every input
// that ever found a fault, without clang. A folder that does not exist holds nothing to replay.
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

QStringList inputsOf(const QString &argument)
{
    const QFileInfo info(argument);
    if (info.isFile())
        return {info.absoluteFilePath()};
    QStringList files;
    if (!info.isDir())
        return files;
    const QDir folder(argument);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!name.startsWith(QLatin1Char('.')) && name != QLatin1String("README"))
            files.append(folder.filePath(name));
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int replayed = 0;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        for (const QString &path : inputsOf(argument)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(path), qlonglong(bytes.size()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no input to replay\n");
        return 1;
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return 0;
}
