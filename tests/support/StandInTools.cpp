#include "StandInTools.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace StandInTools {

namespace {

// A source is named as the descriptor the run inherits; the stand-ins go by the file it is.
constexpr char fileNameFunction[] = R"(
name() {
    path=${1#file:}
    case "$path" in
    /proc/self/fd/*) path=$(readlink "/proc/$$/fd/${path##*/}") ;;
    esac
    basename "$path"
}
)";

} // namespace

// A file: argument only fills an empty role, so the first one counts, while a role= or pipe:0
// later in the line still replaces it. For example, file:/x/in0.mp3 alone runs in0.mp3.sh.
const QByteArray ffmpegStub = fileNameFunction + QByteArray(R"(
role=
for a in "$@"; do
    case "$a" in
    role=*) role=${a#role=} ;;
    pipe:0) role=writer ;;
    file:*) [ -n "$role" ] || role=$(name "$a") ;;
    esac
done
dir=$(dirname "$0")
exec /bin/sh "$dir/$role.sh" "$@"
)");

const QByteArray ffprobeStub = fileNameFunction + QByteArray(R"(
for a in "$@"; do last=$a; done
probe="$(dirname "$0")/$(name "$last").probe"
[ -f "$probe" ] && exec /bin/sh "$probe" "$@"
echo "No such file or directory" >&2
exit 1
)");

// These are 32 characters of octal escapes, not the 8 bytes themselves; the shell's printf turns
// them into bytes.
const QByteArray adtsFrame = "\\377\\361\\120\\200\\001\\037\\374\\000";

QByteArray printFrames(int count)
{
    return "printf '" + adtsFrame.repeated(count) + "'\n";
}

AudioFileInfo info(const QString &path, double duration, int sampleRate)
{
    return AudioFileInfo(QUrl::fromLocalFile(path), duration, AudioFormat(), QStringLiteral("aac"),
                         QStringLiteral("LC"), sampleRate, 2, 128000, {}, false, {});
}

bool writeRole(const QString &folder, const QString &name, const QByteArray &body)
{
    return TestSupport::writeFileContents(QDir(folder).filePath(name + QStringLiteral(".sh")), body);
}

QList<AudioFileInfo> inputs(const QString &folder, const QList<double> &durations)
{
    QList<AudioFileInfo> infos;
    for (qsizetype i = 0; i < durations.size(); ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("in%1.mp3").arg(i));
        // A file that is already there keeps its content.
        if (!QFileInfo::exists(path))
            TestSupport::fixtureFile(folder, QFileInfo(path).fileName(), {});
        infos.append(info(path, durations[i]));
    }
    return infos;
}

} // namespace StandInTools
