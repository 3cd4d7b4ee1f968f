#include "storage/SingleInstance.h"

#include "platform/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel {

namespace {

constexpr char kActivate[] = "activate\n";
// A later launch sends one short line; anything longer, or more peers at
// once than this, is not one.
constexpr qint64 kMaximumMessage = 64;
constexpr int kMaximumPeers = 4;
constexpr int kPeerSeconds = 5;

// Whether `path` is a folder (not a link to one) that this user owns and
// nobody else may enter: mode 0700. The lock and the socket live only in
// such a folder, so no other local user can take their names first.
bool isPrivateFolder(const QString& path, QString* why)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((info.st_mode & 0777) != 0700) {
        *why = QStringLiteral("%1 is open to other users (mode %2)")
                   .arg(path)
                   .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

QString SingleInstance::privateFolder(QString* why)
{
    QString reasons;
    // The session's runtime folder, when the session has one and it is
    // private as it should be.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString whyNot;
    if (!runtime.isEmpty()) {
        if (isPrivateFolder(runtime, &whyNot))
            return runtime;
        reasons = whyNot;
    }
    // Otherwise a folder of our own under the user's cache, never a shared
    // temporary folder. Made 0700; one that is there already must be ours
    // and private.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        QDir().mkpath(cache);
        const QString folder = QDir(cache).filePath(QStringLiteral("vornel-instance"));
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (isPrivateFolder(folder, &whyNot))
            return folder;
        reasons += (reasons.isEmpty() ? QString() : QStringLiteral("; ")) + whyNot;
    }
    if (why)
        *why = reasons;
    return QString();
}

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key))
{
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

bool SingleInstance::claim()
{
    QString why;
    const QString folderPath = privateFolder(&why);
    if (folderPath.isEmpty()) {
        // Nowhere private for the lock: run rather than let another user's
        // files decide whether the app may start.
        qCWarning(lcPlatform).noquote() << "No single-instance lock (" + why + "); running anyway.";
        return true;
    }
    const QDir folder(folderPath);
    const QString socketPath = folder.filePath(m_key + QStringLiteral(".socket"));
    m_lock = std::make_unique<QLockFile>(folder.filePath(m_key + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (m_lock->tryLock(0)) {
        // A socket left by an instance that died is in the way of listening.
        QLocalServer::removeServer(socketPath);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(socketPath))
            qCWarning(lcPlatform).noquote()
                << "Later launches cannot reach this one:" << m_server.errorString();
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                // Each peer may send one short line within a few seconds;
                // a few peers at a time. Everything else is cut off, so a
                // peer cannot make this process hold its bytes or sockets.
                if (m_peers >= kMaximumPeers) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                ++m_peers;
                connect(socket, &QObject::destroyed, this, [this] { --m_peers; });
                socket->setReadBufferSize(kMaximumMessage);
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                const auto drop = [socket] {
                    socket->abort();
                    socket->deleteLater();
                };
                QTimer::singleShot(std::chrono::seconds(kPeerSeconds), socket, drop);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
                    if (socket->canReadLine()) {
                        if (socket->readLine(kMaximumMessage + 1) == kActivate)
                            emit activationRequested();
                        drop();
                    } else if (socket->bytesAvailable() >= kMaximumMessage) {
                        drop();
                    }
                });
            }
        });
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock can be made here (a folder that cannot be written): run
        // rather than refuse to start.
        qCWarning(lcPlatform) << "No single-instance lock; running anyway.";
        return true;
    }
    // Another instance runs: activateOther() reaches it.
    m_socketPath = socketPath;
    return false;
}

void SingleInstance::activateOther()
{
    // The other instance may still be starting its server: connections are
    // tried every 100 ms from the event loop, for three seconds at most.
    m_deadline = QDeadlineTimer(3000);
    tryActivation();
}

void SingleInstance::tryActivation()
{
    if (m_socketPath.isEmpty()) {
        emit activationFinished(false);
        return;
    }
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(kActivate); });
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] {
        if (socket->bytesToWrite() > 0)
            return;
        // Delivered: the other instance drops the connection once it has read it.
        socket->disconnect(this);
        socket->disconnectFromServer();
        socket->deleteLater();
        emit activationFinished(true);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        socket->disconnect(this);
        socket->deleteLater();
        if (m_deadline.hasExpired()) {
            qCWarning(lcPlatform) << "Another instance holds the lock but does not answer.";
            emit activationFinished(false);
            return;
        }
        QTimer::singleShot(std::chrono::milliseconds(100), this, [this] { tryActivation(); });
    });
    socket->connectToServer(m_socketPath);
}

} // namespace vornel
