#pragma once

#include <QByteArray>
#include <mutex>
#include <set>

// The hidden partial files that saving a book is writing in the user's output folder. A quit that
// cannot wait for the saving to end removes them, so that no half-copied book is left behind; once
// that has happened no new one is made.
class PartialFiles
{
public:
    // The registry the build's saving uses.
    static PartialFiles &shared();

    // Creates the new file `path` for writing (O_EXCL) and records it; gives the descriptor, or -1
    // with errno set, ECANCELED once removeAllForGood() has run.
    int create(const QByteArray &path);
    // Stops recording `path`, after it was moved into place or removed.
    void forget(const QByteArray &path);
    // Removes every recorded file and refuses every later create().
    void removeAllForGood();

private:
    std::mutex m_mutex;
    std::set<QByteArray> m_paths;
    bool m_closed = false;
};
