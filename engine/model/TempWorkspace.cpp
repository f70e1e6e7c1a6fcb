#include "TempWorkspace.h"

#include "model/TextRules.h"
#include "base/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char markerName[] = ".pid";
// A workspace is made under this prefix, the creating process's id and its final name, and renamed
// into place once its marker is written, so that a sweep never sees it without a marker.
constexpr char creatingPrefix[] = ".creating-";

fs::path nativePath(const QUrl &url)
{
    return fs::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

[[noreturn]] void throwError(const char *what, const fs::path &path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The folder holding the root (the temporary folder) may be a link, but only one of ours or of the
// system's: a link planted by another user would choose where the workspaces go.
int parentRefusal(const fs::path &root)
{
    if (!root.has_parent_path())
        return 0;
    struct stat status;
    if (::lstat(root.parent_path().c_str(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(status.st_mode) && status.st_uid != ::geteuid() && status.st_uid != 0)
        return EACCES;
    return 0;
}

// The root is shared by all workspaces and swept with recursive deletes, so it must be a real folder
// of ours that nobody else can write to. It is opened once without following a link, and everything
// after the check goes through that descriptor, so a root swapped for a link meanwhile steers
// nothing. Gives the descriptor, or throws the errno that describes the refusal.
FileDescriptor openRoot(const fs::path &root)
{
    if (const int refusal = parentRefusal(root))
        throwError("unsafe workspace root", root, refusal);
    FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid())
        throwError("unsafe workspace root", root, errno);
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        throwError("unsafe workspace root", root, errno);
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throwError("unsafe workspace root", root, EACCES);
    return fd;
}

FileDescriptor prepareRoot(const fs::path &root)
{
    if (const int refusal = parentRefusal(root))
        throwError("unsafe workspace root", root, refusal);
    if (root.has_parent_path())
        fs::create_directories(root.parent_path());
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        throwError("cannot create the workspace root", root, errno);
    return openRoot(root);
}

FileDescriptor openFolder(int parent, const char *name)
{
    return FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in a folder, without "." and "..". Gives nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> entriesOf(int folder)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return std::nullopt;
    DIR *directory = ::fdopendir(listing);
    if (!directory) {
        ::close(listing);
        return std::nullopt;
    }
    // The duplicate shares its offset with the original, which may have been listed before.
    ::rewinddir(directory);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(directory);
    return complete ? std::optional(std::move(names)) : std::nullopt;
}

// Deletes `name` in `parent` with everything below it, never following a link. Gives whether it is
// gone.
bool removeTree(int parent, const char *name)
{
    if (::unlinkat(parent, name, 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return errno == ENOENT;
    if (const FileDescriptor folder = openFolder(parent, name); folder.isValid()) {
        for (const std::string &entry : entriesOf(folder.get()).value_or(std::vector<std::string>()))
            removeTree(folder.get(), entry.c_str());
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void writeMarker(int folder, const fs::path &path)
{
    FileDescriptor fd(::openat(folder, markerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid())
        throwError("cannot create the workspace marker", path / markerName, errno);
    const QByteArray text = QByteArray::number(qint64(::getpid()));
    if (const int error = fd.writeAll(text))
        throwError("cannot write the workspace marker", path / markerName, error);
    if (::close(fd.release()) != 0)
        throwError("cannot write the workspace marker", path / markerName, errno);
}

// The marker of an entry; nothing when the entry is no real folder or holds no readable marker.
std::optional<QByteArray> readMarker(int root, const char *entry)
{
    const FileDescriptor folder = openFolder(root, entry);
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

// The id a workspace still being made carries in its name.
std::optional<QByteArray> creatorOf(std::string_view entry)
{
    if (!entry.starts_with(creatingPrefix))
        return std::nullopt;
    entry.remove_prefix(sizeof creatingPrefix - 1);
    const size_t end = entry.find('-');
    return end == std::string_view::npos ? QByteArray() : QByteArray(entry.data(), qsizetype(end));
}

bool isAlive(int root, const std::string &entry)
{
    std::optional<QByteArray> marker = creatorOf(entry);
    if (!marker)
        marker = readMarker(root, entry.c_str());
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
    // Not QDir::tempPath(), which resolves links: a temporary folder that is a link must stay one
    // here, so that create() and the sweep can see whose link it is.
    QString temporary = qEnvironmentVariable("TMPDIR");
    if (temporary.isEmpty())
        temporary = QStringLiteral("/tmp");
    const QString name = QStringLiteral("Marlowen-%1").arg(::geteuid());
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(QFileInfo(temporary).absoluteFilePath()).filePath(name)));
}

TempWorkspace TempWorkspace::create(const QUrl &root)
{
    return create(root, {});
}

TempWorkspace TempWorkspace::create(const QUrl &root, const std::function<void()> &beforeMarker)
{
    const fs::path rootPath = nativePath(root);
    const FileDescriptor rootFolder = prepareRoot(rootPath);
    const std::string name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string creating = creatingPrefix + std::to_string(::getpid()) + '-' + name;
    const fs::path folder = rootPath / name;
    if (::mkdirat(rootFolder.get(), creating.c_str(), 0700) != 0)
        throwError("cannot create the workspace", rootPath / creating, errno);
    try {
        if (beforeMarker)
            beforeMarker();
        const FileDescriptor made = openFolder(rootFolder.get(), creating.c_str());
        if (!made.isValid())
            throwError("cannot create the workspace", rootPath / creating, errno);
        writeMarker(made.get(), rootPath / creating);
        if (::renameat(rootFolder.get(), creating.c_str(), rootFolder.get(), name.c_str()) != 0)
            throwError("cannot create the workspace", folder, errno);
    } catch (...) {
        removeTree(rootFolder.get(), creating.c_str());
        throw;
    }
    return TempWorkspace{QUrl::fromLocalFile(QFile::decodeName(folder.c_str()))};
}

QUrl TempWorkspace::file(const QString &name) const
{
    return QUrl::fromLocalFile(QDir(url.toLocalFile()).filePath(name));
}

void TempWorkspace::remove() const
{
    const fs::path folder = nativePath(url);
    const FileDescriptor parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.isValid())
        removeTree(parent.get(), folder.filename().c_str());
}

int TempWorkspace::removeStale(const QUrl &root)
{
    return removeStale(root, {});
}

int TempWorkspace::removeStale(const QUrl &root, const std::function<void()> &rootOpened)
{
    FileDescriptor rootFolder;
    try {
        rootFolder = openRoot(nativePath(root));
    } catch (const fs::filesystem_error &) {
        return 0;
    }
    if (rootOpened)
        rootOpened();
    const std::optional<std::vector<std::string>> entries = entriesOf(rootFolder.get());
    if (!entries)
        return 0;
    int removed = 0;
    for (const std::string &entry : *entries) {
        if (!isAlive(rootFolder.get(), entry) && removeTree(rootFolder.get(), entry.c_str()))
            ++removed;
    }
    return removed;
}
