#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSecrets) // vornel.secrets: the desktop's secret store

namespace vornel {

// The desktop's store for secrets (the user's service token): never a plain
// file, a log or the defaults. Every operation is asynchronous and completes
// on the event loop of the thread that awaits it, so the UI thread never
// blocks on the store (which may be waiting for the user to unlock it).
// No operation throws; failures come back as a description for the user.
class SecretStore {
public:
    struct ReadResult {
        std::optional<QString> secret; // nothing when the key has no secret
        std::optional<QString> error;  // the store could not be asked
    };

    virtual ~SecretStore() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Nothing on success, otherwise why the secret was not stored.
    virtual QCoro::Task<std::optional<QString>> write(QString key, QString secret) = 0;
    // Nothing on success (also when there was nothing to remove).
    virtual QCoro::Task<std::optional<QString>> remove(QString key) = 0;
};

// The Secret Service (GNOME Keyring, KWallet and others) through QtKeychain,
// under the app's id as the service name. Never falls back to a plain file.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("app.vornel.Vornel"));
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<std::optional<QString>> write(QString key, QString secret) override;
    QCoro::Task<std::optional<QString>> remove(QString key) override;

private:
    QString m_service;
};

} // namespace vornel
