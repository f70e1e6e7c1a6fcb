/*
 * Reads the shared logger's file from a byte offset taken when a LogTail is made. The constructor
 * flushes before measuring, and events flushes again through logSince, so the range holds just the
 * lines logged in between. events splits them into level and message, and count searches those
 * messages. text reads without flushing.
 */
#include "LogTail.h"

#include <QFile>
#include <algorithm>
#include <optional>

namespace {

QString logPath()
{
    return AppLogger::shared().fileURL().toLocalFile();
}

qint64 flushedSize()
{
    // Without this flush, lines queued earlier would land past the offset and count as new.
    AppLogger::shared().flush();
    return QFile(logPath()).size();
}

std::optional<AppLogger::Level> levelNamed(QStringView name)
{
    for (const AppLogger::Level level : {AppLogger::Level::info, AppLogger::Level::warning, AppLogger::Level::error}) {
        if (name == AppLogger::rawValue(level))
            return level;
    }
    return std::nullopt;
}

// A line as the logger writes it: the time, a blank, the level in brackets, a blank, the message.
std::optional<LogTail::Event> parsed(QStringView line)
{
    const qsizetype open = line.indexOf(QLatin1String(" ["));
    const qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1String("] "), open);
    if (close < 0)
        return std::nullopt;
    // For "T [info] x", open is 1 and close is 7, so the level is the 4 characters from 3 and the
    // message starts at 9.
    const std::optional<AppLogger::Level> level = levelNamed(line.sliced(open + 2, close - open - 2));
    if (!level)
        return std::nullopt;
    return LogTail::Event{*level, line.sliced(close + 2).toString()};
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Where `part` next stands in `message` from `from` on with no letter or digit glued to either end
// that is itself one; -1 when it does not.
qsizetype wholeWordsAt(const QString &message, const QString &part, qsizetype from)
{
    // An empty part matches where the search stands, so an empty value demands nothing.
    if (part.isEmpty())
        return from;
    for (qsizetype at = message.indexOf(part, from); at >= 0; at = message.indexOf(part, at + 1)) {
        const qsizetype end = at + part.size();
        // "12" is not found in "120", but "(12" is found in "x(12" because a bracket needs no free
        // side.
        const bool startFree = at == 0 || !isWordCharacter(part.front()) || !isWordCharacter(message[at - 1]);
        const bool endFree = end == message.size() || !isWordCharacter(part.back()) || !isWordCharacter(message[end]);
        if (startFree && endFree)
            return at;
    }
    return -1;
}

bool carries(const QString &message, const QString &kind, const QStringList &values)
{
    qsizetype at = wholeWordsAt(message, kind, 0);
    if (at < 0)
        return false;
    // Moves past each match so that no text serves twice. Taking the earliest match leaves the
    // most room for later values, so no backtracking is needed.
    at += kind.size();
    for (const QString &value : values) {
        at = wholeWordsAt(message, value, at);
        if (at < 0)
            return false;
        at += value.size();
    }
    return true;
}

} // namespace

LogTail::LogTail() : m_start(flushedSize()) {}

QString LogTail::text() const
{
    QFile file(logPath());
    // A file that cannot be opened reads the same as one with no new lines.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start))
        return {};
    return QString::fromUtf8(file.readAll());
}

QList<LogTail::Event> LogTail::events() const
{
    QList<Event> found;
    for (const QString &line : logSince(*this).split(u'\n', Qt::SkipEmptyParts)) {
        if (const std::optional<Event> event = parsed(line))
            found.append(*event);
    }
    return found;
}

qsizetype LogTail::count(const QString &kind, const QStringList &values) const
{
    const QList<Event> all = events();
    return std::count_if(all.begin(), all.end(),
                         [&](const Event &event) { return carries(event.message, kind, values); });
}

QString logSince(const LogTail &tail)
{
    AppLogger::shared().flush();
    return tail.text();
}

QString loggedText()
{
    AppLogger::shared().flush();
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
