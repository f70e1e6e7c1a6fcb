#include "TempWorkspace.h"

#include "model/AppLogger.h"
#include "model/TextRules.h"
#include "base/FileDescriptor.h"
#include "base/HeldFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <climits>
#include <deque>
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

bool isForeign(uid_t owner)
{
    return owner != ::geteuid() && owner != 0;
}

// How the missing folders above a root are made: a private root's 0700, as nothing but the root
// goes in them; those of the temporary one as the system makes folders; the sweep makes none.
enum class Parents { notMade, madeShared, madePrivate };

// Follows the folders from "/" down to the one that holds `root`, each opened through the one
// before it, so that each is checked where it is opened. Whoever may rename entries in a folder on
// the way can move what lies below it away during a build and put a folder of theirs in its place:
// each must be ours or the system's, and open to others only with the sticky bit, which keeps them
// from renaming what is not theirs. A link on the way is followed only when it is ours or the
// system's, as one of another user's chooses where the path leads. Gives the holding folder's
// descriptor, or throws a RootError naming the folder and why.
class RootPath
{
public:
    RootPath(const fs::path &root, Parents parents) : m_root(root), m_parents(parents) {}

    FileDescriptor openHolder()
    {
        for (const fs::path &part : m_root.parent_path().relative_path())
            m_names.push_back(part.string());
        enter("/", FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
        while (!m_names.empty()) {
            const std::string name = std::move(m_names.front());
            m_names.pop_front();
            if (name.empty() || name == ".")
                continue;
            if (name == "..")
                enter(m_at.parent_path(), FileDescriptor(::openat(m_folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)));
            else
                step(name);
        }
        return std::move(m_folder);
    }

private:
    static constexpr int mostLinks = 40;

    void step(const std::string &name)
    {
        const fs::path next = m_at / name;
        struct stat status;
        if (::fstatat(m_folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error != ENOENT || m_parents == Parents::notMade)
                throw RootError(m_root, "cannot be reached: " + next.string() + ": " + errorText(error), error);
            if (::mkdirat(m_folder.get(), name.c_str(), m_parents == Parents::madePrivate ? 0700 : 0777) != 0
                && errno != EEXIST) {
                const int made = errno;
                throw RootError(m_root, "cannot be made: " + next.string() + ": " + errorText(made), made);
            }
        } else if (S_ISLNK(status.st_mode)) {
            follow(name, status.st_uid);
            return;
        }
        enter(next, FileDescriptor(::openat(m_folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    }

    // Walks on along the link's target.
    void follow(const std::string &name, uid_t owner)
    {
        const fs::path link = m_at / name;
        if (isForeign(owner))
            throw RootError(m_root, "is inside " + link.string() + ", a link of another user (uid " + std::to_string(owner) + ")",
                            EACCES);
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(m_folder.get(), name.c_str(), target, sizeof target);
        const int error = length < 0 ? errno : ++m_links > mostLinks ? ELOOP : size_t(length) >= sizeof target ? ENAMETOOLONG : 0;
        if (error != 0)
            throw RootError(m_root, "cannot be reached: " + link.string() + ": " + errorText(error), error);
        const fs::path to(std::string(target, size_t(length)));
        std::vector<std::string> parts;
        for (const fs::path &part : to.relative_path())
            parts.push_back(part.string());
        m_names.insert(m_names.begin(), parts.begin(), parts.end());
        if (to.is_absolute())
            enter("/", FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
    }

    // Walks into `folder`, found at `at`, when nobody else may rename what it holds.
    void enter(const fs::path &at, FileDescriptor folder)
    {
        struct stat status;
        if (!folder.isValid() || ::fstat(folder.get(), &status) != 0) {
            const int error = errno;
            throw RootError(m_root, "cannot be reached: " + at.string() + ": " + errorText(error), error);
        }
        if (isForeign(status.st_uid))
            throw RootError(m_root, "is inside " + at.string() + ", a folder of another user (uid "
                                        + std::to_string(status.st_uid) + ")",
                            EACCES);
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
            throw RootError(m_root, "is inside " + at.string() + ", which other users may write to without the sticky bit",
                            EACCES);
        m_at = at;
        m_folder = std::move(folder);
    }

    const fs::path &m_root;
    const Parents m_parents;
    std::deque<std::string> m_names;
    fs::path m_at;
    FileDescriptor m_folder;
    int m_links = 0;
};

// The root is shared by all workspaces and swept with recursive deletes, so it must be a real folder
// of ours that nobody else can write to; one of ours with bits for others is made private. It is
// opened without following a link through the folder holding it, and everything after the check
// goes through that descriptor, so a root swapped for a link meanwhile steers nothing. Gives the
// descriptor, or throws a RootError that says why the root is refused.
FileDescriptor openRoot(const fs::path &root, Parents parents)
{
    const FileDescriptor holder = RootPath(root, parents).openHolder();
    const std::string name = root.filename().string();
    if (parents != Parents::notMade && ::mkdirat(holder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw RootError(root, "cannot be made: " + errorText(error), error);
    }
    FileDescriptor fd(::openat(holder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        const int error = errno;
        struct stat status;
        if (::fstatat(holder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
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

// The root's path from "/", without a trailing slash.
fs::path rootPath(const QUrl &root)
{
    fs::path path = fs::absolute(nativePath(root));
    while (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    return path;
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

// Makes a workspace in the opened root `rootFolder`, found at `rootPath`, and gives its name.
std::string makeWorkspace(const fs::path &rootPath, const FileDescriptor &rootFolder,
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
    return name;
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
        const fs::path fallbackPath = rootPath(fallback);
        const QString why = QFile::decodeName(QByteArray::fromStdString(refused.sentence));
        AppLogger::shared().warning(QStringLiteral("The workspace root ") + why + QStringLiteral("; builds use ")
                                    + QFile::decodeName(fallbackPath.c_str()));
        try {
            return makeIn(fallbackPath, openRoot(fallbackPath, Parents::madePrivate), {});
        } catch (const RootError &alsoRefused) {
            throw NoRootError({why, QFile::decodeName(QByteArray::fromStdString(alsoRefused.sentence))},
                              alsoRefused.code());
        }
    }
}

TempWorkspace TempWorkspace::create(const QUrl &root, const std::function<void()> &beforeMarker)
{
    const fs::path path = rootPath(root);
    return makeIn(path, openRoot(path, Parents::madeShared), beforeMarker);
}

TempWorkspace TempWorkspace::makeIn(const fs::path &root, FileDescriptor opened, const std::function<void()> &beforeMarker)
{
    auto folder = std::make_shared<const FileDescriptor>(std::move(opened));
    const std::string name = makeWorkspace(root, *folder, beforeMarker);
    return TempWorkspace(QUrl::fromLocalFile(QFile::decodeName((root / name).c_str())), std::move(folder),
                         QFile::decodeName(QByteArray::fromStdString(name)));
}

TempWorkspace::TempWorkspace(const QUrl &folder, std::shared_ptr<const FileDescriptor> root, const QString &name)
    : url(folder)
    , m_root(std::move(root))
    , m_name(name)
{
}

FileDescriptor TempWorkspace::openPrivateRoot()
{
    return openRoot(rootPath(fallbackRoot()), Parents::madePrivate);
}

QUrl TempWorkspace::file(const QString &name) const
{
    return QUrl::fromLocalFile(HeldFolder::path(m_root->get(), m_name + u'/' + name));
}

void TempWorkspace::remove() const
{
    if (m_root)
        removeTree(m_root->get(), QFile::encodeName(m_name).constData());
}

int TempWorkspace::removeStale(const QUrl &root)
{
    return removeStale(root, {});
}

int TempWorkspace::removeStale(const QUrl &root, const std::function<void()> &rootOpened)
{
    FileDescriptor rootFolder;
    try {
        rootFolder = openRoot(rootPath(root), Parents::notMade);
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
