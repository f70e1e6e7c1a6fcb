#pragma once

#include <QString>

namespace UnwritableSettings {

// A settings file under `folder` that cannot be replaced, of one kind: "parent is a file" (its
// folder is a plain file), "2 GB" (a file far too large to be settings of ours, which must not be
// overwritten) or "read-only folder". Empty for a read-only folder when running as root, who
// writes there all the same.
QString make(const QString &kind, const QString &folder);

// A test's rows, one of each kind, in the column "kind".
void addRows();

} // namespace UnwritableSettings
