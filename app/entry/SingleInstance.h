#pragma once

#include <QObject>
#include <QStringList>
#include <optional>

class LocalListener;
class QLocalSocket;

// One running application per user: the first start listens on a socket in a folder only its user
// owns, and a later start of the same user hands its arguments to it and ends. A socket left by a
// process that has died is taken over. Where the folder or the socket cannot be trusted, or the
// running application does not answer in time, a start opens a window of its own and logs why.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);

    // "marlowen-<uid>/socket" in $XDG_RUNTIME_DIR, else in the temporary folder, else in /tmp: the
    // first of them where the path fits a socket address.
    static QString socketPath();

    // The folder of socketPath(), made 0700 when missing. Gives nothing, and the reason, when it is
    // a link, not a folder, another user's, or open to others.
    static std::optional<QString> privateFolder(QString *reason = nullptr);

    // Command-line arguments as the delegate opens them: absolute paths stay, relative paths become
    // absolute in `workingFolder`, other text with a URL scheme stays as written. A relative path
    // that names an existing file is a path even when it looks like a URL.
    static QStringList openArguments(const QStringList &arguments, const QString &workingFolder);

    // Hands `arguments` (already made absolute) to the running application and gives true, or, when
    // none of this user runs, listens for later starts and gives false.
    bool handOffOrListen(const QStringList &arguments);

    // Takes no more starts, for the application is ending: the socket goes, and a start whose
    // message has not been answered yet gets no answer, so it opens a window of its own.
    void stopListening();

    // The largest message a later start may send; a client sending more is dropped.
    static constexpr qint64 maxMessageSize = 16 * 1024 * 1024;
    // The most arguments one message may name; a message naming more is dropped.
    static constexpr int maxArguments = 10000;
    // How long a start waits for another start of the same user that is deciding at the same time.
    static constexpr int lockWaitMilliseconds = 10000;
    // How long a start waits for the running application to take its connection, and then to
    // answer its message.
    static constexpr int handOffMilliseconds = 5000;
    // The starts one running application reads at once, and how long each may take to send its
    // message; more are turned away.
    static constexpr int maxClients = 8;
    static constexpr int clientMilliseconds = 2 * handOffMilliseconds;

Q_SIGNALS:
    // One start's arguments, each named once.
    void received(const QStringList &arguments);

private:
    enum class HandOff { delivered, nobodyListens, refused, unanswered };
    static HandOff handOff(const QString &path, const QStringList &arguments);
    void accept(qintptr descriptor);
    void readFrom(QLocalSocket *socket, QByteArray &buffer);
    void drop(QLocalSocket *socket);

    LocalListener *m_listener = nullptr;
    QList<QLocalSocket *> m_clients;
};
