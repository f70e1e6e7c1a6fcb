#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

// The application's one log. Every message goes to syslog and, as one line (control characters and
// line separators escaped), to "Marlowen.log" in the log folder, which only its user may read (the
// file 0600, the folder and the parents it makes 0700); a file that has reached the size limit is
// moved to "Marlowen.1.log" before the next line. A link at either name is never followed. Logging
// never throws and never waits for the disk or the journal: one worker thread hands the lines to both
// in the order they were submitted, and file errors only drop the line.
class AppLogger
{
public:
    enum class Level { info, warning, error };

    static constexpr quint64 defaultMaxFileSize = 5242880;

    // The level as written in the file: "INFO", "WARN", "ERROR".
    static QString rawValue(Level level);

    // Writes to defaultDirectory(); made on first use and never destroyed.
    static AppLogger &shared();
    // ${XDG_STATE_HOME:-~/.local/state}/Marlowen, read from the environment on each call.
    static QUrl defaultDirectory();

    // Touches no file: the folder and the file are made by the first line.
    explicit AppLogger(const QUrl &directory, quint64 maxFileSize = defaultMaxFileSize);
    // Writes every line still queued before returning.
    ~AppLogger();
    AppLogger(const AppLogger &) = delete;
    AppLogger &operator=(const AppLogger &) = delete;

    void info(const QString &message) { log(Level::info, message); }
    void warning(const QString &message) { log(Level::warning, message); }
    void error(const QString &message) { log(Level::error, message); }
    void log(Level level, const QString &message);

    // Returns once every line submitted before the call has been handled. Never call it from the
    // logger's own worker.
    void flush();

    const QUrl &fileURL() const { return m_fileURL; }

private:
    // A line as syslog takes it and as the file takes it.
    struct Entry
    {
        int priority = 0;
        QByteArray message;
        QByteArray line;
    };

    void run(std::stop_token stop);
    void write(const Entry &entry) const;
    void append(const QByteArray &line) const;
    void rotateIfNeeded() const;

    const QUrl m_fileURL;
    const QString m_directory;
    const QByteArray m_filePath;
    const QByteArray m_previousPath;
    const quint64 m_maxFileSize;

    std::mutex m_mutex;
    std::condition_variable_any m_submitted;
    std::condition_variable m_handled;
    std::deque<Entry> m_queue;
    quint64 m_submittedCount = 0;
    quint64 m_handledCount = 0;
    // Last, so that it starts after everything above exists and is joined before any of it goes.
    std::jthread m_worker;
};
