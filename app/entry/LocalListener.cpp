#include "LocalListener.h"

#include "model/AppLogger.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Enough for the starts of one user; a flood of connections gets no more of the event loop at a
// time than this.
constexpr int acceptsPerWake = 64;
constexpr int backlog = 16;

FileDescriptor openReserve()
{
    return FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

} // namespace

LocalListener::LocalListener(Handler onConnection, QObject *parent)
    : QObject(parent), m_onConnection(std::move(onConnection))
{
}

LocalListener::~LocalListener()
{
    close();
}

std::optional<QString> LocalListener::listen(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path)
        return QStringLiteral("the path is too long for a socket address");
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const auto failure = [] { return QString::fromLocal8Bit(::strerror(errno)); };
    if (!socket.isValid())
        return failure();
    if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return failure();
    // The bits of a socket file decide who may connect.
    struct stat status{};
    if (::chmod(native.constData(), 0600) != 0 || ::lstat(native.constData(), &status) != 0
        || ::listen(socket.get(), backlog) != 0) {
        const QString message = failure();
        ::unlink(native.constData());
        return message;
    }
    m_socket = std::move(socket);
    m_path = native;
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_reserve = openReserve();
    m_notifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalListener::acceptPending);
    return std::nullopt;
}

void LocalListener::close()
{
    if (!m_socket.isValid())
        return;
    delete m_notifier;
    m_notifier = nullptr;
    m_socket.reset();
    m_reserve.reset();
    struct stat status{};
    if (::lstat(m_path.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        ::unlink(m_path.constData());
}

void LocalListener::acceptPending()
{
    for (int i = 0; i < acceptsPerWake && m_socket.isValid(); ++i) {
        const int connection = ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            m_onConnection(FileDescriptor(connection));
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
            continue;
        case EAGAIN:
            return;
        default:
            shed(errno);
            return;
        }
    }
}

// A connection left waiting while there is no descriptor for it would wake the listener again at
// once, for good. Taken with the reserve and closed, it lets its start open a window of its own.
void LocalListener::shed(int error)
{
    bool turnedAway = false;
    if ((error == EMFILE || error == ENFILE) && m_reserve.isValid()) {
        m_reserve.reset();
        turnedAway = FileDescriptor(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC)).isValid();
    }
    if (!std::exchange(m_reportedFailure, true)) {
        AppLogger &log = AppLogger::shared();
        log.warning(QStringLiteral("Cannot take a later start: ") + QString::fromLocal8Bit(::strerror(error))
                    + QStringLiteral("; it is turned away, and the listener goes on"));
        // While the reserve is free, the log has a descriptor to write this line with.
        log.flush();
    }
    m_reserve = openReserve();
    if (!turnedAway || !m_reserve.isValid())
        pause();
}

void LocalListener::pause()
{
    m_notifier->setEnabled(false);
    QTimer::singleShot(pauseMilliseconds, this, [this] {
        if (!m_socket.isValid())
            return;
        if (!m_reserve.isValid())
            m_reserve = openReserve();
        m_notifier->setEnabled(true);
    });
}
