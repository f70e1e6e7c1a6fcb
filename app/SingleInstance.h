#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One running application per user: the first start listens on a socket in $XDG_RUNTIME_DIR, and a
// later start hands its arguments to it and ends. A socket left by a process that has died is
// taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);

    // $XDG_RUNTIME_DIR/marlowen.socket, or a per-user name in the temporary folder without one.
    static QString socketPath();

    // Command-line arguments as the delegate opens them: absolute paths stay, relative paths become
    // absolute in `workingFolder`, other text with a URL scheme stays as written. A relative path
    // that names an existing file is a path even when it looks like a URL.
    static QStringList openArguments(const QStringList &arguments, const QString &workingFolder);

    // Hands `arguments` (already made absolute) to the running application and gives true, or, when
    // none runs, listens for later starts and gives false.
    bool handOffOrListen(const QStringList &arguments);

Q_SIGNALS:
    // One start's arguments.
    void received(const QStringList &arguments);

private:
    static bool handOff(const QString &path, const QStringList &arguments);
    void readFrom(class QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};
