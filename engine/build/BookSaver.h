#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <stop_token>

// Puts a finished book into its folder under a free name, never replacing a file there, on the
// same file system or across file systems.
class BookSaver
{
public:
    // Moves the built book into `folder` under the first free name baseName.m4b, "baseName 2.m4b", …
    // and gives its URL; a name taken meanwhile makes it try the next free one. `beforePlacing` is
    // called with each chosen name just before the book goes there. Throws
    // BuildError::destinationNotWritable. Partial files that a killed save left in the folder go first.
    static QUrl save(const QUrl &book, const QUrl &folder, const QString &baseName,
                     const std::function<void(const QUrl &)> &beforePlacing = {});
    // Puts `book` at `candidate`, never replacing a file there: a move on the same file system,
    // else a copy to a hidden partial file beside it (PartialFiles) that is then moved; the partial
    // file never outlives a failure. Throws std::system_error, EEXIST when the name is taken.
    static void place(const QUrl &book, const QUrl &candidate);
    // Copies `file` to `target`, a name that must not exist yet, through a hidden partial file in
    // the target's folder: no name is ever replaced and a failed copy leaves nothing behind. Throws
    // std::system_error, with EEXIST when another file took the name meanwhile, and
    // CancellationError soon after `stop` is requested. Abandoned partial files in the target's
    // folder go first.
    static void copyNoReplace(const QUrl &file, const QUrl &target, std::stop_token stop = {});
    // Whether both paths exist on one device.
    static bool sameVolume(const QUrl &first, const QUrl &second);
};
