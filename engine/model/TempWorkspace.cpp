#include "TempWorkspace.h"

#include "model/TextRules.h"
#include "tools/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char markerName[] = ".pid";

fs::path nativePath(const QUrl &url)
{
    return fs::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

[[noreturn]] void throwError(const char *what, const fs::path &path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The root is shared by all workspaces and swept with recursive deletes, so it must be a real folder
// of ours that nobody else can write to (a link planted in /tmp would redirect the sweep). Gives 0 or
// the errno that describes the refusal.
int rootRefusal(const fs::path &root)
{
    struct stat status;
    if (::lstat(root.c_str(), &status) != 0)
        return errno;
    if (S_ISLNK(status.st_mode))
        return ELOOP;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return EACCES;
    return 0;
}

void prepareRoot(const fs::path &root)
{
    if (root.has_parent_path())
        fs::create_directories(root.parent_path());
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        throwError("cannot create the workspace root", root, errno);
    if (const int refusal = rootRefusal(root))
        throwError("unsafe workspace root", root, refusal);
}

void writeMarker(const fs::path &folder)
{
    const fs::path marker = folder / markerName;
    FileDescriptor fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid())
        throwError("cannot create the workspace marker", marker, errno);
    const QByteArray text = QByteArray::number(qint64(::getpid()));
    if (const int error = fd.writeAll(text))
        throwError("cannot write the workspace marker", marker, error);
    if (::close(fd.release()) != 0)
        throwError("cannot write the workspace marker", marker, errno);
}

// The marker of an entry; nothing when the entry is no real folder or holds no readable marker.
std::optional<QByteArray> readMarker(const fs::path &entry)
{
    FileDescriptor folder(::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        return std::nullopt;
    FileDescriptor marker(::openat(folder.get(), markerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!marker.isValid())
        return std::nullopt;
    // A valid marker has at most 11 characters; a file that fills the buffer is no marker of ours.
    char buffer[64];
    size_t size = 0;
    while (size < sizeof buffer) {
        const ssize_t got = ::read(marker.get(), buffer + size, sizeof buffer - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return QByteArray(buffer, qsizetype(size));
        size += size_t(got);
    }
    return std::nullopt;
}

// A signed 32-bit decimal: an optional sign, then ASCII digits only.
std::optional<qint32> parseMarker(const QByteArray &text)
{
    const std::optional<qint64> value = TextRules::decimalInteger(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

bool isAlive(const fs::path &entry)
{
    const std::optional<QByteArray> marker = readMarker(entry);
    const std::optional<qint32> pid = marker ? parseMarker(*marker) : std::nullopt;
    // kill() takes 0 and negative ids as process groups and succeeds for them, so only a positive id
    // can name a live process.
    if (!pid || *pid < 1)
        return false;
    return *pid == ::getpid() || ::kill(pid_t(*pid), 0) == 0;
}

} // namespace

QUrl TempWorkspace::root()
{
    const QString name = QStringLiteral("Marlowen-%1").arg(::geteuid());
    return QUrl::fromLocalFile(QDir(QDir::tempPath()).filePath(name));
}

TempWorkspace TempWorkspace::create(const QUrl &root)
{
    const fs::path rootPath = nativePath(root);
    prepareRoot(rootPath);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const fs::path folder = rootPath / name.toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0)
        throwError("cannot create the workspace", folder, errno);
    writeMarker(folder);
    return TempWorkspace{QUrl::fromLocalFile(QFile::decodeName(folder.c_str()))};
}

QUrl TempWorkspace::file(const QString &name) const
{
    return QUrl::fromLocalFile(QDir(url.toLocalFile()).filePath(name));
}

void TempWorkspace::remove() const
{
    std::error_code ignored;
    fs::remove_all(nativePath(url), ignored);
}

int TempWorkspace::removeStale(const QUrl &root)
{
    const fs::path rootPath = nativePath(root);
    if (rootRefusal(rootPath) != 0)
        return 0;
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(rootPath, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        return 0;
    int removed = 0;
    for (const fs::path &entry : entries) {
        if (isAlive(entry))
            continue;
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (!removeError)
            ++removed;
    }
    return removed;
}
