#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// A build's private scratch folder under the per-user root. Its marker ".pid" holds the id of the
// process that made it, so that a sweep at start-up can delete the folders of processes that died
// without touching those of a build still running elsewhere.
struct TempWorkspace
{
    QUrl url;

    // ${TMPDIR:-/tmp}/Marlowen-<uid>, computed on each call, with links left as they are; not
    // created here.
    static QUrl root();

    // Makes a new folder named by a fresh upper-case UUID under `root` (creating the root 0700 when
    // missing) and writes the marker; the folder gets its name only once the marker is in it, and
    // is gone again when this throws. Throws std::filesystem::filesystem_error when the root is a
    // link, not a folder, not ours or open to others, when the folder holding it is another user's
    // link, or when the folder or marker cannot be made.
    static TempWorkspace create(const QUrl &root);

    // The URL of `name` inside the workspace; touches no file.
    QUrl file(const QString &name) const;

    // Deletes the folder with everything in it; errors are ignored.
    void remove() const;

    // Deletes every entry of `root` whose marker does not name this process or another live one (a
    // workspace still being made carries its maker's id in its name), and gives the number deleted.
    // Never fails; a root that create() would refuse is left alone (0).
    static int removeStale(const QUrl &root);

    bool operator==(const TempWorkspace &) const = default;

private:
    friend class TempWorkspaceTestAccess;

    // The same, with a call at the moment another process could interfere: before the marker is
    // written, after the root has been opened and checked.
    static TempWorkspace create(const QUrl &root, const std::function<void()> &beforeMarker);
    static int removeStale(const QUrl &root, const std::function<void()> &rootOpened);
};
