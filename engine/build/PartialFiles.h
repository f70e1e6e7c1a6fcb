#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <mutex>

// The hidden partial files that saving a book is writing in the user's output folder. Each one is
// held under an exclusive lock from its creation until it is moved into place or removed, so a
// partial file of ours that nobody holds was left by a writer that died, and may go. A quit that
// cannot wait for the saving to end removes them, so that no half-copied book is left behind; once
// that has happened no new one is made.
class PartialFiles
{
public:
    // The registry the build's saving uses.
    static PartialFiles &shared();

    // The hidden partial file for `finalPath`: ".<name>.marlowen-<16 random hex digits>.partial"
    // beside it, a name of its own for every call.
    static QString pathFor(const QString &finalPath);

    // Removes from `folder` the partial files named as pathFor() names them that are regular files
    // of this user and that no writer holds, and gives the number removed. Touches nothing else and
    // never fails.
    static int removeAbandoned(const QString &folder);

    PartialFiles() = default;
    PartialFiles(const PartialFiles &) = delete;
    PartialFiles &operator=(const PartialFiles &) = delete;
    ~PartialFiles();

    // Creates the new file `path` for writing (O_EXCL), locks and records it; gives the descriptor,
    // or -1 with errno set, ECANCELED once removeAllForGood() has run. The lock stays held after the
    // descriptor is closed, until forget().
    int create(const QByteArray &path);
    // Stops recording `path` and lets go of its lock, after it was moved into place or removed.
    void forget(const QByteArray &path);
    // Removes every recorded file and refuses every later create().
    void removeAllForGood();

private:
    std::mutex m_mutex;
    // Each recorded path with a descriptor of its own that holds the file's lock.
    std::map<QByteArray, int> m_paths;
    bool m_closed = false;
};
