/*
 * Resolves the service token from the environment, a stored secret or a compiled-in value, in that
 * order. It also loads, stores and removes the stored secret, and checks a token against the
 * service. ServiceToken keeps the stored value and a revision counter. Each store or remove that
 * succeeds bumps the revision. A load that was already reading then leaves the newer value alone.
 */
#include "generation/ServiceToken.h"

#include <QPointer>

namespace vornel {

ResolvedToken resolveServiceToken(const QString& environment, const QString& stored,
                                  const QString& compiledIn)
{
    // The first non-empty source wins. When all three are empty, a default ResolvedToken is
    // returned.
    if (!environment.isEmpty())
        return {environment, TokenSource::environment};
    if (!stored.isEmpty())
        return {stored, TokenSource::stored};
    if (!compiledIn.isEmpty())
        return {compiledIn, TokenSource::compiledIn};
    return {};
}

ServiceToken::ServiceToken(std::shared_ptr<SecretStore> store, QString compiledIn, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_compiledIn(std::move(compiledIn))
{
}

ServiceToken::~ServiceToken() = default;

ResolvedToken ServiceToken::resolve() const
{
    // The variable is trimmed, so a value made only of whitespace falls through to the stored
    // token.
    return resolveServiceToken(qEnvironmentVariable(environmentVariable).trimmed(), m_stored,
                               m_compiledIn);
}

QCoro::Task<> ServiceToken::load()
{
    QPointer<ServiceToken> self(this);
    std::shared_ptr<SecretStore> store = m_store;
    const int revision = m_revision;
    const SecretStore::ReadResult result = co_await store->read(secretKey());
    if (!self)
        co_return;
    // A store or remove that finished during this read raised m_revision, so its value is kept
    // instead of the older one read here.
    if (revision == m_revision)
        m_stored = result.secret.value_or(QString()).trimmed();
    m_loaded = true;
    emit changed();
}

QCoro::Task<std::optional<QString>> ServiceToken::store(QString token)
{
    QPointer<ServiceToken> self(this);
    std::shared_ptr<SecretStore> store = m_store;
    token = token.trimmed();
    // A token that is blank after trimming is refused before the store is touched.
    if (token.isEmpty())
        co_return tr("The token is empty.");
    std::optional<QString> error = co_await store->write(secretKey(), token);
    // m_stored changes only after the write succeeds; a failed write leaves the old value and
    // returns its error text.
    if (!error && self) {
        ++m_revision;
        m_stored = token;
        m_loaded = true;
        emit changed();
    }
    co_return error;
}

QCoro::Task<std::optional<QString>> ServiceToken::remove()
{
    QPointer<ServiceToken> self(this);
    std::shared_ptr<SecretStore> store = m_store;
    std::optional<QString> error = co_await store->remove(secretKey());
    if (!error && self) {
        ++m_revision;
        m_stored.clear();
        emit changed();
    }
    co_return error;
}

QCoro::Task<TokenCheck> checkServiceToken(QString token, QString serviceUrl, QString modelName,
                                          PredictionServiceClient::Timeouts timeouts)
{
    PredictionServiceClient client(serviceUrl, token);
    client.setTimeouts(timeouts);
    token.clear();
    try {
        // Fetching the model record tests the token, and any answer counts as success.
        co_await client.fetchModel(modelName);
        co_return TokenCheck{true, {}};
    } catch (const TransportError& error) {
        // Transport and cancellation errors set the third field to false; other errors leave it at
        // its default.
        co_return TokenCheck{false, error.description(), false};
    } catch (const CancellationError& error) {
        co_return TokenCheck{false, error.description(), false};
    } catch (const Error& error) {
        co_return TokenCheck{false, error.description()};
    } catch (const std::exception& error) {
        co_return TokenCheck{false, QString::fromUtf8(error.what())};
    }
}

} // namespace vornel
