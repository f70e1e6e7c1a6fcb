#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

// A Unix socket listening at a path, which hands on each connection it accepts. A failed accept
// never ends it: out of descriptors, it sheds the one waiting connection through a descriptor it
// keeps in reserve (or pauses a moment when it has none), says so in the log once, and goes on
// listening at the same path. Main thread only.
class LocalListener : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(FileDescriptor connection)>;

    LocalListener(Handler onConnection, QObject *parent = nullptr);
    // Closes as close() does.
    ~LocalListener() override;

    // Binds a socket at `path`, where nothing may stand, open to this user only, and listens.
    // Gives the system's message when it cannot.
    std::optional<QString> listen(const QString &path);
    // Stops listening and removes the socket, unless something else stands at the path by now.
    void close();
    bool isListening() const { return m_socket.isValid(); }

    // How long accepting pauses when there is no descriptor in reserve to shed a connection with.
    static constexpr int pauseMilliseconds = 1000;

private:
    void acceptPending();
    void shed(int error);
    void pause();

    const Handler m_onConnection;
    FileDescriptor m_socket;
    FileDescriptor m_reserve;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_reportedFailure = false;
};
