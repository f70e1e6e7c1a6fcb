#pragma once

#include "base/FileDescriptor.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

// A build's private scratch folder under the per-user root. Its marker ".pid" holds the id of the
// process that made it, so that a sweep at start-up can delete the folders of processes that died
// without touching those of a build still running elsewhere.
struct TempWorkspace
{
    // Neither the root nor the fallback could be used: no workspace can be made at all.
    class NoRootError : public std::filesystem::filesystem_error
    {
    public:
        // Each folder tried, with why it could not be used ("<folder> is a link").
        NoRootError(const QStringList &reasons, std::error_code code);
        const QStringList &reasons() const noexcept { return m_reasons; }
        // "No working folder could be made: " and the reasons, each once.
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QStringList m_reasons;
        std::string m_what;
    };

    // Where the workspace was made, for the log and for messages. Its files are reached through
    // file(), never by this path, which another user may be able to redirect.
    QUrl url;

    // ${TMPDIR:-/tmp}/Marlowen-<uid>, computed on each call, with links left as they are; not
    // created here.
    static QUrl root();
    // ${XDG_CACHE_HOME:-~/.cache}/Marlowen/work, computed on each call: a root inside the user's own
    // folders, which no other user can make first, for when root() cannot be used.
    static QUrl fallbackRoot();

    // Makes a new folder named by a fresh upper-case UUID under `root` (creating the root 0700 when
    // missing, and making it 0700 when it is ours with bits for others) and writes the marker; the
    // folder gets its name only once the marker is in it, and is gone again when this throws.
    // Every folder from "/" down to the root is opened through the one before it and checked: the
    // root must be a folder of ours and no link, and each folder above it the system's or ours and
    // open to others only with the sticky bit, each link on the way the system's or ours, so that
    // nobody else can rename anything on the way and put a folder of theirs in its place. Throws
    // std::filesystem::filesystem_error when a folder fails its check, or when the root, a folder
    // on the way, the workspace or the marker cannot be made; a refused root's error names the
    // folder and says why.
    static TempWorkspace create(const QUrl &root);
    // The same, but when `root` is refused or cannot be made, logs why and makes the workspace under
    // `fallback` instead, creating its missing parents 0700. Throws NoRootError when neither can be
    // used, with both folders and their reasons.
    static TempWorkspace create(const QUrl &root, const QUrl &fallback);

    // fallbackRoot(), made when missing and checked as create() checks a root, opened: a folder for
    // files that never get a name, which no other user can reach. Throws as create() does.
    static FileDescriptor openPrivateRoot();

    // The URL of `name` inside the workspace, reached through the root this workspace holds open
    // (HeldFolder): it leads into this workspace for as long as it or a copy of it lives, wherever
    // its folders are renamed meanwhile. Touches no file.
    QUrl file(const QString &name) const;

    // Deletes the folder with everything in it, through the root it holds open; errors are ignored.
    void remove() const;

    // Deletes every entry of `root` whose marker does not name this process or another live one (a
    // workspace still being made carries its maker's id in its name), and gives the number deleted.
    // Never fails; a root that create() would refuse is left alone (0), and one of ours with bits for
    // others is made 0700 first.
    static int removeStale(const QUrl &root);

    bool operator==(const TempWorkspace &) const = default;

private:
    friend class TempWorkspaceTestAccess;

    // The same, with a call at the moment another process could interfere: before the marker is
    // written, after the root has been opened and checked.
    static TempWorkspace create(const QUrl &root, const std::function<void()> &beforeMarker);
    static int removeStale(const QUrl &root, const std::function<void()> &rootOpened);

    TempWorkspace(const QUrl &url, std::shared_ptr<const FileDescriptor> root, const QString &name);
    // Makes a workspace in the root `opened`, found at `root`.
    static TempWorkspace makeIn(const std::filesystem::path &root, FileDescriptor opened,
                                const std::function<void()> &beforeMarker);

    // The root as it was checked, shared by the copies of this workspace.
    std::shared_ptr<const FileDescriptor> m_root;
    QString m_name;
};
