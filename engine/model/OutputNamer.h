#pragma once

#include "model/BookMetadata.h"

#include <QString>
#include <QUrl>

// The file name of the finished book, and a name not yet taken in the output folder.
namespace OutputNamer {

// "author - title" (or the one that is present, else "Audiobook"), made safe for a file name
// and cut to at most 200 UTF-8 bytes between whole characters; never empty.
QString baseName(const BookMetadata &metadata);

// `folder`/baseName.extension, or baseName 2.extension, 3, … : the first name at which nothing
// exists, not even a folder or a dangling link. The name is free when chosen; whoever writes it
// must check again.
QUrl uniqueURL(const QUrl &folder, const QString &baseName, const QString &pathExtension);

} // namespace OutputNamer
