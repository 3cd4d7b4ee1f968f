#include "platform/SecretStore.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecrets, "vornel.secrets")

namespace vornel {

namespace {

// Starts a job and waits for its one finished signal without blocking. The
// job is owned here: it never deletes itself, so a caller that goes away
// while the store is still answering leaves nothing dangling.
QCoro::Task<> run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // A plain-text copy in a settings file is exactly what the store is for
    // avoiding: without a Secret Service the job fails instead.
    job.setInsecureFallback(false);
    job.start(); // the job begins on the next turn of the event loop
    co_await qCoro(&job, &QKeychain::Job::finished);
}

QString describe(const QKeychain::Job& job)
{
    return job.errorString().isEmpty() ? QStringLiteral("The secret store failed.")
                                       : job.errorString();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecretStore::ReadResult> KeychainSecretStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    ReadResult result;
    if (job.error() == QKeychain::NoError)
        result.secret = job.textData();
    else if (job.error() != QKeychain::EntryNotFound)
        result.error = describe(job);
    if (result.error)
        qCWarning(lcSecrets) << "Reading" << key << "failed:" << *result.error;
    co_return result;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::write(QString key, QString secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    secret.fill(u'\0');
    secret.clear();
    co_await run(job);
    if (job.error() == QKeychain::NoError)
        co_return std::nullopt;
    qCWarning(lcSecrets) << "Storing" << key << "failed:" << describe(job);
    co_return describe(job);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    qCWarning(lcSecrets) << "Removing" << key << "failed:" << describe(job);
    co_return describe(job);
}

} // namespace vornel
