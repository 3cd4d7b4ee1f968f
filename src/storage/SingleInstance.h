#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace vornel {

// One running app per user on the desktop. Two instances would each keep
// their own copy of the user's data and write over each other's; the second
// launch instead asks the first to raise its window and ends.
//
// The first instance holds a lock file in a private folder of the user (a
// lock left by a process that died is taken over) and listens on a local
// socket beside it; a later launch finds the lock held, connects and sends
// one request. The folder is the session's runtime folder, or without one a
// folder under the user's cache, and is used only when the user owns it
// and nobody else may enter it (mode 0700): never a shared temporary folder,
// so another local user cannot keep the app from starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock and the socket.
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the app's one instance: it now answers later
    // launches. False when another instance runs: activateOther() asks it to
    // raise its window, and this process should end.
    bool claim();
    // After a failed claim: asks the running instance to show itself, from
    // the event loop (it may still be starting). activationFinished follows.
    void activateOther();

    // The folder the lock and the socket go in; empty, with the reasons in
    // `why`, when there is no private one.
    static QString privateFolder(QString* why = nullptr);

signals:
    // A later launch asked this instance to show itself.
    void activationRequested();
    // activateOther() is done: whether the running instance got the request.
    void activationFinished(bool delivered);

private:
    void tryActivation();

    QString m_key;
    QString m_socketPath;
    QDeadlineTimer m_deadline;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    int m_peers = 0;
};

} // namespace vornel
