#include "SingleInstance.h"

#include "entry/LocalListener.h"
#include "model/AppLogger.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr qsizetype lengthSize = sizeof(quint32);

// The socket address holds the path and its terminating zero. The listener binds at the path
// itself; Qt's client, which a later start connects with, also wants a byte to spare after the zero.
bool fitsSocketAddress(const QString &path)
{
    return size_t(QFile::encodeName(path).size()) + 1 < sizeof(sockaddr_un::sun_path);
}

QString folderIn(const QString &base)
{
    return QDir(base).filePath(QStringLiteral("marlowen-%1").arg(::geteuid()));
}

QString folderOfSocket()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QStringList bases;
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        bases.append(runtime);
    bases.append(QDir::tempPath());
    bases.append(QStringLiteral("/tmp"));
    for (const QString &base : std::as_const(bases)) {
        const QString folder = folderIn(base);
        if (fitsSocketAddress(folder + QStringLiteral("/socket")))
            return folder;
    }
    return folderIn(QStringLiteral("/tmp"));
}

bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// A list of texts as QDataStream writes it, read without trusting its count: each text costs at
// least its four-byte length, so a count beyond what the bytes can hold is refused, as is one
// beyond what a start may name.
std::optional<QStringList> decodeArguments(const QByteArray &message)
{
    QDataStream stream(message);
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || qint64(count) > (message.size() - lengthSize) / lengthSize
        || count > quint32(SingleInstance::maxArguments))
        return std::nullopt;
    QStringList arguments;
    for (quint32 i = 0; i < count; ++i) {
        QString argument;
        stream >> argument;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        arguments.append(argument);
    }
    return arguments;
}

// Each argument once, in the order first named; "/a", "/a/" and "/a/./" name one folder, which is
// scanned once.
QStringList distinct(const QStringList &arguments)
{
    QSet<QString> seen;
    QStringList kept;
    for (const QString &argument : arguments) {
        const qsizetype before = seen.size();
        seen.insert(argument.startsWith(u'/') ? QDir::cleanPath(argument) : argument);
        if (seen.size() != before)
            kept.append(argument);
    }
    return kept;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

QString SingleInstance::socketPath()
{
    return folderOfSocket() + QStringLiteral("/socket");
}

std::optional<QString> SingleInstance::privateFolder(QString *reason)
{
    const QString folder = folderOfSocket();
    const QByteArray native = QFile::encodeName(folder);
    const auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (reason)
            *reason = folder + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QString::fromLocal8Bit(::strerror(errno)));
    struct stat status{};
    if (::lstat(native.constData(), &status) != 0)
        return refuse(QString::fromLocal8Bit(::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return refuse(QStringLiteral("not a folder"));
    if (status.st_uid != ::geteuid())
        return refuse(QStringLiteral("owned by another user"));
    if ((status.st_mode & 077) != 0)
        return refuse(QStringLiteral("open to other users"));
    return folder;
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
        if (argument.startsWith(u'/') || !scheme.match(argument).hasMatch() || QFileInfo::exists(path))
            opened.append(path);
        else
            opened.append(argument);
    }
    return opened;
}

bool SingleInstance::handOffOrListen(const QStringList &arguments)
{
    AppLogger &log = AppLogger::shared();
    QString reason;
    const std::optional<QString> folder = privateFolder(&reason);
    if (!folder) {
        log.warning(QStringLiteral("Starting without single instance: ") + reason);
        return false;
    }
    const QString path = *folder + QStringLiteral("/socket");
    // Two starts at once must not both take the socket over; a lock that is never released (a
    // start that hangs) must not keep this one from opening.
    QLockFile lock(*folder + QStringLiteral("/lock"));
    if (!lock.tryLock(lockWaitMilliseconds)) {
        log.warning(QStringLiteral("Starting without single instance: another start holds ") + *folder
                    + QStringLiteral("/lock"));
        return false;
    }
    switch (handOff(path, arguments)) {
    case HandOff::delivered:
        return true;
    case HandOff::refused:
        log.warning(QStringLiteral("Starting without single instance: another user listens on ") + path);
        return false;
    case HandOff::unanswered:
        log.warning(QStringLiteral("Starting without single instance: the running application did not answer on ") + path);
        return false;
    case HandOff::nobodyListens:
        break;
    }
    // Nobody answered: what is left at the path belongs to a process that has ended.
    ::unlink(QFile::encodeName(path).constData());
    m_listener = new LocalListener([this](FileDescriptor connection) { accept(connection.release()); }, this);
    if (const std::optional<QString> failure = m_listener->listen(path)) {
        log.warning(QStringLiteral("Cannot listen for later starts: ") + *failure);
        delete std::exchange(m_listener, nullptr);
    }
    return false;
}

void SingleInstance::stopListening()
{
    if (m_listener)
        m_listener->close();
    for (QLocalSocket *socket : std::exchange(m_clients, {})) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

SingleInstance::HandOff SingleInstance::handOff(const QString &path, const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(handOffMilliseconds)) {
        // A socket that is there but takes no connection in time belongs to a process that is
        // alive and busy: it is never replaced.
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? HandOff::nobodyListens
                   : HandOff::unanswered;
    }
    if (!peerIsThisUser(socket.socketDescriptor()))
        return HandOff::refused;
    QByteArray message;
    QDataStream messageStream(&message, QIODevice::WriteOnly);
    messageStream << arguments;
    QByteArray framed;
    QDataStream framedStream(&framed, QIODevice::WriteOnly);
    framedStream << message;
    socket.write(framed);
    // Only the answer says the arguments arrived whole: without it they go to a window of this
    // start's own.
    const QDeadlineTimer deadline(handOffMilliseconds);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    while (socket.bytesAvailable() == 0 && socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    return socket.read(1) == "\n" ? HandOff::delivered : HandOff::unanswered;
}

void SingleInstance::accept(qintptr descriptor)
{
    // A flood of connections gets a few readers, each for a bounded time, and no more descriptors.
    if (!peerIsThisUser(descriptor) || m_clients.size() >= maxClients) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    m_clients.append(socket);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    QTimer::singleShot(clientMilliseconds, socket, [this, socket] { drop(socket); });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { readFrom(socket, *buffer); });
    readFrom(socket, *buffer);
}

void SingleInstance::drop(QLocalSocket *socket)
{
    if (!m_clients.removeOne(socket))
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

// Each message is a four-byte length and that many bytes; the bytes are taken from the socket once,
// as they arrive, and never more than the message holds.
void SingleInstance::readFrom(QLocalSocket *socket, QByteArray &buffer)
{
    for (;;) {
        qint64 wanted = lengthSize - buffer.size();
        if (wanted <= 0) {
            const qint64 length = qFromBigEndian<quint32>(buffer.constData());
            if (length > maxMessageSize) {
                AppLogger::shared().warning(QStringLiteral("Dropped a later start whose message is too large"));
                drop(socket);
                return;
            }
            wanted = lengthSize + length - buffer.size();
            if (wanted == 0)
                break;
        }
        const QByteArray piece = socket->read(wanted);
        if (piece.isEmpty())
            return;
        buffer.append(piece);
    }
    const std::optional<QStringList> arguments = decodeArguments(buffer.sliced(lengthSize));
    buffer.clear();
    if (!arguments) {
        AppLogger::shared().warning(QStringLiteral("Dropped a later start whose message is malformed or names more than %1 files")
                                        .arg(maxArguments));
        drop(socket);
        return;
    }
    // The start ends once it has the answer; until then, or the deadline, it counts among the rest.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write("\n");
    socket->flush();
    Q_EMIT received(distinct(*arguments));
}
