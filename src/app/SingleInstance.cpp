#include "app/SingleInstance.h"

#include "platform/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace vornel {

namespace {

constexpr char kActivate[] = "activate\n";

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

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
    const QDir folder(runtimeFolder());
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
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    if (socket->canReadLine() && socket->readLine() == kActivate)
                        emit activationRequested();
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
    // Another instance runs; it may still be starting its server.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(100);
    }
    qCWarning(lcPlatform) << "Another instance holds the lock but does not answer.";
    return false;
}

} // namespace vornel
