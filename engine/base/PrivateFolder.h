#pragma once

#include <QString>

// The folders that hold what only their user may read: the log, the settings.
namespace PrivateFolder {

// Makes `path` with its missing parents, each 0700. Folders that are already there stay as they
// are, except `path` itself when it is this user's own folder with bits for others, which is made
// 0700; a link there is followed, not changed. Gives 0, or the errno of the failure.
int make(const QString &path);

} // namespace PrivateFolder
