/*
 * Turns a file URL into a `file:` argument with its path cleaned.
 */
#include "FFArgument.h"

#include <QDir>

namespace FFArgument {

QString path(const QUrl &fileURL)
{
    return QStringLiteral("file:") + QDir::cleanPath(fileURL.toLocalFile());
}

} // namespace FFArgument
