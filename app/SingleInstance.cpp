/*
 * Keeps one running application per user by means of a local socket. A start first tries to hand
 * its arguments to whoever listens; only when no connection is made does it take the socket over
 * and listen itself. Arguments travel as a length-prefixed message, so the receiver can tell a
 * whole one from a part.
 */
#include "SingleInstance.h"

#include "model/AppLogger.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <unistd.h>

namespace {

// Bounds each wait on its own: connecting, writing and the answer.
constexpr int handOffMilliseconds = 5000;

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("marlowen.socket"));
    // The user id keeps the sockets of several users apart in the shared temporary folder.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("marlowen-%1.socket").arg(::getuid()));
}

QStringList SingleInstance::openArguments(const QStringList &arguments, const QString &workingFolder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QDir folder(workingFolder);
    QStringList opened;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QString path = QDir::cleanPath(folder.absoluteFilePath(argument));
        // With "/m" as the folder, "a:b.mp3" becomes "/m/a:b.mp3" if that file exists, and
        // otherwise stays as written.
        if (argument.startsWith(u'/') || !scheme.match(argument).hasMatch() || QFileInfo::exists(path))
            opened.append(path);
        else
            opened.append(argument);
    }
    return opened;
}

bool SingleInstance::handOffOrListen(const QStringList &arguments)
{
    const QString path = socketPath();
    // Two starts at once must not both take the socket over.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Held until the function returns, so a second start tries its hand-off only after this one
    // listens or has given up.
    lock.lock();
    if (handOff(path, arguments))
        return true;
    // Nobody answered: what is left at the path belongs to a process that has ended.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        AppLogger::shared().warning(QStringLiteral("Cannot listen for later starts: ") + m_server->errorString());
        // This start still runs as the application, only without hearing of later ones.
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            // Bytes may have arrived before readyRead was connected, and no further signal need
            // come for them.
            readFrom(socket);
        }
    });
    return false;
}

bool SingleInstance::handOff(const QString &path, const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(handOffMilliseconds))
        return false;
    QByteArray message;
    // The list is streamed into a byte array, which is streamed again to put its length in front.
    QDataStream messageStream(&message, QIODevice::WriteOnly);
    messageStream << arguments;
    QByteArray framed;
    QDataStream framedStream(&framed, QIODevice::WriteOnly);
    framedStream << message;
    socket.write(framed);
    // A process that accepted the connection is alive, even when it is too busy to answer: it is
    // never replaced. Its answer only says the message arrived whole.
    socket.waitForBytesWritten(handOffMilliseconds);
    socket.waitForReadyRead(handOffMilliseconds);
    return true;
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    QDataStream stream(socket);
    stream.startTransaction();
    QByteArray message;
    stream >> message;
    // A failed commit puts the bytes back, to be read again with the next ones.
    if (!stream.commitTransaction())
        return;
    QStringList arguments;
    QDataStream messageStream(message);
    messageStream >> arguments;
    // Answered before the signal, so the waiting start does not wait for the slots.
    socket->write("\n");
    socket->flush();
    Q_EMIT received(arguments);
}
