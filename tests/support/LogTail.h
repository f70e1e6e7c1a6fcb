#pragma once

#include "model/AppLogger.h"

#include <QList>
#include <QString>
#include <QStringList>

// The lines the shared log gains from the moment this is made, read from its file.
class LogTail
{
public:
    // One line: its level and its message, as the file holds it (line breaks escaped).
    struct Event
    {
        AppLogger::Level level = AppLogger::Level::info;
        QString message;

        bool operator==(const Event &) const = default;
    };

    LogTail();

    // What the file holds past the start now, without waiting for queued lines: another process's
    // lines are read this way.
    QString text() const;
    // The lines past the start once every line queued before the call is on disk.
    QList<Event> events() const;

    // The events that name `kind` and, after it, carry each of `values` in this order, each standing
    // as whole words: an event found by what it is and the values it holds, whatever words its
    // sentence puts around them.
    qsizetype count(const QString &kind, const QStringList &values = {}) const;
    bool has(const QString &kind, const QStringList &values = {}) const { return count(kind, values) > 0; }

private:
    qint64 m_start;
};

// The tail's text once every line queued before the call is on disk.
QString logSince(const LogTail &tail);

// Everything the shared log's file holds once every queued line is on disk.
QString loggedText();
