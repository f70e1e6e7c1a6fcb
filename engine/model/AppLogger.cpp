#include "AppLogger.h"

#include "base/FileDescriptor.h"
#include "base/PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr QLatin1StringView fileName("Marlowen.log");
constexpr QLatin1StringView previousFileName("Marlowen.1.log");

void openSystemLogOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ::openlog("marlowen", LOG_PID, LOG_USER); });
}

int systemLogPriority(AppLogger::Level level)
{
    switch (level) {
    case AppLogger::Level::info:
        return LOG_INFO;
    case AppLogger::Level::warning:
    case AppLogger::Level::error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

QByteArray nativePath(const QString &directory, QLatin1StringView name)
{
    return QFile::encodeName(QDir(directory).filePath(name));
}

// The marks that reorder the text around them on display (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069): raw, they make a line read otherwise than it was written.
bool isBidirectionalControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// One entry is one line whatever the message holds: a title or a file name with a line break must
// not be able to write a second, forged entry. Control characters, the Unicode line and paragraph
// separators and the bidirectional controls are written as escapes, and the backslash itself too, so
// that every escape reads back one way only.
QString escapedControls(const QString &message)
{
    const auto needsEscape = [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator || c == u'\\' || isBidirectionalControl(c.unicode());
    };
    if (std::none_of(message.begin(), message.end(), needsEscape))
        return message;
    QString escaped;
    escaped.reserve(message.size() + 8);
    for (const QChar c : message) {
        if (!needsEscape(c)) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            escaped += QLatin1StringView("\\n");
            break;
        case '\r':
            escaped += QLatin1StringView("\\r");
            break;
        case '\t':
            escaped += QLatin1StringView("\\t");
            break;
        case '\\':
            escaped += QLatin1StringView("\\\\");
            break;
        default:
            escaped += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                           : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

} // namespace

QString AppLogger::rawValue(Level level)
{
    switch (level) {
    case Level::info:
        return QStringLiteral("INFO");
    case Level::warning:
        return QStringLiteral("WARN");
    case Level::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

AppLogger &AppLogger::shared()
{
    static AppLogger *const instance = new AppLogger(defaultDirectory());
    return *instance;
}

QUrl AppLogger::defaultDirectory()
{
    // The XDG rules ignore a relative path.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QUrl::fromLocalFile(QDir(state).filePath(QStringLiteral("Marlowen")));
}

AppLogger::AppLogger(const QUrl &directory, quint64 maxFileSize)
    : m_fileURL(QUrl::fromLocalFile(QDir(directory.toLocalFile()).filePath(fileName)))
    , m_directory(directory.toLocalFile())
    , m_filePath(nativePath(directory.toLocalFile(), fileName))
    , m_previousPath(nativePath(directory.toLocalFile(), previousFileName))
    , m_maxFileSize(maxFileSize)
    , m_worker([this](std::stop_token stop) { run(stop); })
{
    openSystemLogOnce();
}

AppLogger::~AppLogger() = default;

void AppLogger::log(Level level, const QString &message)
{
    QByteArray text = escapedControls(message).toUtf8();
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    line += " [" + rawValue(level).toUtf8() + "] " + text + '\n';
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({systemLogPriority(level), std::move(text), std::move(line)});
        ++m_submittedCount;
    }
    m_submitted.notify_one();
}

void AppLogger::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_submittedCount;
    m_handled.wait(lock, [&] { return m_handledCount >= target; });
}

void AppLogger::run(std::stop_token stop)
{
    // Drains the queue even after a stop request, so that the destructor loses no line.
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            if (!m_submitted.wait(lock, stop, [&] { return !m_queue.empty(); }))
                return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        write(entry);
        {
            std::lock_guard lock(m_mutex);
            ++m_handledCount;
        }
        m_handled.notify_all();
    }
}

void AppLogger::write(const Entry &entry) const
{
    // Here rather than in log(): syslog blocks while the journal is slow to read its socket.
    ::syslog(entry.priority, "app: %s", entry.message.constData());
    append(entry.line);
}

void AppLogger::append(const QByteArray &line) const
{
    PrivateFolder::make(m_directory);
    rotateIfNeeded();
    // One open that appends and creates, never truncates: a file that cannot be opened keeps its
    // content and only this line is lost. It never waits, and only a regular file is written: a FIFO
    // there would hold this worker, and every flush, until someone read it. A link at the name is
    // not followed, so no line lands in the file it was planted to reach.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const FileDescriptor file(::open(m_filePath.constData(), flags, 0600));
    struct stat status{};
    if (file.isValid() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
        file.writeAll(line);
}

void AppLogger::rotateIfNeeded() const
{
    // The name itself, not what a link there leads to; the unlink and the rename act on the names
    // too, so a link at either is removed or moved and its target left alone.
    struct stat status{};
    if (::lstat(m_filePath.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    if (quint64(status.st_size) < m_maxFileSize)
        return;
    ::unlink(m_previousPath.constData());
    ::rename(m_filePath.constData(), m_previousPath.constData());
}
