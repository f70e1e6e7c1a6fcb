/*
 * Builds, recognises and rewrites paths that go through /proc/self/fd. named() is the shared
 * parser: folderOf() adds a check that the descriptor is a folder, while through() only swaps the
 * number. shown() scans free text with its own pattern and replaces a prefix only where location()
 * gives a result.
 */
#include "HeldFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace HeldFolder {

namespace {

constexpr QStringView descriptors = u"/proc/self/fd/";
constexpr QStringView fileProtocol = u"file:";

struct Named
{
    int folder = -1;
    // Where the number ends, at the slash before the name.
    qsizetype end = 0;
};

// For "file:/proc/self/fd/7/a" the digits begin at 19 and the slash is at 20, so this gives {7,
// 20}.
std::optional<Named> named(QStringView argument)
{
    qsizetype at = argument.startsWith(fileProtocol) ? fileProtocol.size() : 0;
    if (!argument.sliced(at).startsWith(descriptors))
        return std::nullopt;
    at += descriptors.size();
    const qsizetype slash = argument.indexOf(u'/', at);
    // Covers both a missing slash (-1) and a slash with no digits before it.
    if (slash <= at)
        return std::nullopt;
    bool ok = false;
    const int folder = argument.sliced(at, slash - at).toInt(&ok);
    // toInt() accepts a minus sign, so negative numbers are turned away here.
    if (!ok || folder < 0)
        return std::nullopt;
    return Named{folder, slash};
}

bool isFolder(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

QString path(int folder, const QString &name)
{
    return descriptors.toString() + QString::number(folder) + u'/' + name;
}

std::optional<int> folderOf(QStringView argument)
{
    const std::optional<Named> found = named(argument);
    if (!found || !isFolder(found->folder))
        return std::nullopt;
    return found->folder;
}

QString through(QStringView argument, int folder)
{
    const std::optional<Named> found = named(argument);
    if (!found)
        return argument.toString();
    QString renamed = argument.startsWith(fileProtocol) ? fileProtocol.toString() : QString();
    renamed += descriptors;
    renamed += QString::number(folder);
    renamed += argument.sliced(found->end);
    return renamed;
}

QString location(int folder)
{
    char target[PATH_MAX];
    const QByteArray link = QFile::encodeName(descriptors.toString() + QString::number(folder));
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink() cuts a long target without an error, so a full buffer counts as a failure. It
    // adds no terminator either, hence the explicit length below.
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    return QFile::decodeName(QByteArray(target, length));
}

QString shown(const QString &text)
{
    static const QRegularExpression names(QStringLiteral("/proc/self/fd/([0-9]+)/"));
    QString result;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = names.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const int folder = match.captured(1).toInt(&ok);
        const QString where = ok && isFolder(folder) ? location(folder) : QString();
        // `from` stays put, so the skipped match is copied unchanged with the next stretch of
        // text.
        if (where.isEmpty())
            continue;
        result += QStringView(text).sliced(from, match.capturedStart() - from);
        result += where + u'/';
        from = match.capturedEnd();
    }
    result += QStringView(text).sliced(from);
    return result;
}

} // namespace HeldFolder
