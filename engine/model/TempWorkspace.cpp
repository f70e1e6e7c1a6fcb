#include "TempWorkspace.h"

#include "model/AppLogger.h"
#include "model/TextRules.h"
#include "base/FileDescriptor.h"
#include "base/PrivateFolder.h"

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

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// A root that cannot be used. `sentence` names the folder and says why, for the log and for the
// error a build fails with.
class RootError : public fs::filesystem_error
{
public:
    RootError(const fs::path &root, const std::string &why, int error)
        : fs::filesystem_error("unusable workspace root: " + root.string() + ' ' + why,
                               std::error_code(error, std::generic_category()))
        , sentence(root.string() + ' ' + why)
    {
    }

    std::string sentence;
};

// Whoever may rename entries in the folder holding the root can move the root away during a build
// and put a link of theirs in its place, which the tools would follow by its name. So that folder
// (the temporary folder) must be ours or the system's, and open to others only with the sticky bit,
// which keeps them from renaming what is not theirs; it may be a link, but only one of ours or of
// the system's, as a link planted by another user would choose where the workspaces go.
void checkParent(const fs::path &root)
{
    if (!root.has_parent_path())
        return;
    const fs::path parent = root.parent_path();
    const auto foreign = [](uid_t owner) { return owner != ::geteuid() && owner != 0; };
    struct stat status;
    if (::lstat(parent.c_str(), &status) != 0) {
        if (const int error = errno; error != ENOENT)
            throw RootError(root, "cannot be reached: " + parent.string() + ": " + errorText(error), error);
        return;
    }
    if (S_ISLNK(status.st_mode) && foreign(status.st_uid))
        throw RootError(root, "is inside " + parent.string() + ", a link of another user (uid "
                                  + std::to_string(status.st_uid) + ")",
                        EACCES);
    if (::stat(parent.c_str(), &status) != 0) {
        const int error = errno;
        throw RootError(root, "cannot be reached: " + parent.string() + ": " + errorText(error), error);
    }
    if (foreign(status.st_uid))
        throw RootError(root, "is inside " + parent.string() + ", a folder of another user (uid "
                                  + std::to_string(status.st_uid) + ")",
                        EACCES);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        throw RootError(root, "is inside " + parent.string() + ", which other users may write to without the sticky bit",
                        EACCES);
}

// The root is shared by all workspaces and swept with recursive deletes, so it must be a real folder
// of ours that nobody else can write to; one of ours with bits for others is made private. It is
// opened once without following a link, and everything after the check goes through that
// descriptor, so a root swapped for a link meanwhile steers nothing. Gives the descriptor, or throws
// a RootError that says why the root is refused.
FileDescriptor openRoot(const fs::path &root)
{
    checkParent(root);
    FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        const int error = errno;
        struct stat status;
        if (::lstat(root.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            throw RootError(root, "is a link", error);
        if (error == ENOTDIR)
            throw RootError(root, "is not a folder", error);
        throw RootError(root, "cannot be opened: " + errorText(error), error);
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) {
        const int error = errno;
        throw RootError(root, "cannot be read: " + errorText(error), error);
    }
    if (status.st_uid != ::geteuid())
        throw RootError(root, "belongs to another user (uid " + std::to_string(status.st_uid) + ")", EACCES);
    if ((status.st_mode & 07077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        const int error = errno;
        throw RootError(root, "is open to other users and cannot be made private: " + errorText(error), error);
    }
    return fd;
}

// Makes the root when it is missing and opens it. The parents of a private root are made 0700, as
// nothing but the root goes in them; those of the temporary one are the system's to shape.
FileDescriptor prepareRoot(const fs::path &root, bool privateParents)
{
    checkParent(root);
    if (root.has_parent_path()) {
        std::error_code error;
        if (privateParents)
            error.assign(PrivateFolder::make(QFile::decodeName(root.parent_path().c_str())), std::generic_category());
        else
            fs::create_directories(root.parent_path(), error);
        if (error)
            throw RootError(root, "cannot be made: " + root.parent_path().string() + ": " + error.message(),
                            error.value());
    }
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw RootError(root, "cannot be made: " + errorText(error), error);
    }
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

// Makes a workspace in the opened root `rootFolder`, found at `rootPath`.
TempWorkspace makeWorkspace(const fs::path &rootPath, const FileDescriptor &rootFolder,
                            const std::function<void()> &beforeMarker)
{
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

} // namespace

TempWorkspace::NoRootError::NoRootError(const QStringList &reasons, std::error_code code)
    : fs::filesystem_error(reasons.join(QStringLiteral("; ")).toStdString(), code)
    , m_reasons(reasons)
    , m_what(("No working folder could be made: " + reasons.join(QStringLiteral("; "))).toStdString())
{
}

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

QUrl TempWorkspace::fallbackRoot()
{
    // The XDG rules ignore a relative path.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QUrl::fromLocalFile(QDir::cleanPath(cache + QStringLiteral("/Marlowen/work")));
}

TempWorkspace TempWorkspace::create(const QUrl &root)
{
    return create(root, std::function<void()>());
}

TempWorkspace TempWorkspace::create(const QUrl &root, const QUrl &fallback)
{
    try {
        return create(root);
    } catch (const RootError &refused) {
        const fs::path fallbackPath = nativePath(fallback);
        const QString why = QFile::decodeName(QByteArray::fromStdString(refused.sentence));
        AppLogger::shared().warning(QStringLiteral("The workspace root ") + why + QStringLiteral("; builds use ")
                                    + QFile::decodeName(fallbackPath.c_str()));
        try {
            return makeWorkspace(fallbackPath, prepareRoot(fallbackPath, true), {});
        } catch (const RootError &alsoRefused) {
            throw NoRootError({why, QFile::decodeName(QByteArray::fromStdString(alsoRefused.sentence))},
                              alsoRefused.code());
        }
    }
}

TempWorkspace TempWorkspace::create(const QUrl &root, const std::function<void()> &beforeMarker)
{
    const fs::path rootPath = nativePath(root);
    return makeWorkspace(rootPath, prepareRoot(rootPath, false), beforeMarker);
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
