#pragma once

#include "generation/service/PredictionServiceClient.h"
#include "platform/SecretStore.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace vornel {

// Where the token a generation uses comes from, in order of precedence.
enum class TokenSource {
    none,        // no token at all: a generation could only fail
    environment, // the REPLICATE_API_TOKEN environment variable
    stored,      // the user's own, kept in the desktop's secret store
    compiledIn,  // the deployment's, compiled in (VORNEL_SERVICE_TOKEN)
};

struct ResolvedToken {
    QString token;
    TokenSource source = TokenSource::none;
    bool isAvailable() const { return source != TokenSource::none; }
};

// The precedence rule alone: the first non-empty of the environment's, the
// stored and the compiled-in token.
ResolvedToken resolveServiceToken(const QString& environment, const QString& stored,
                                  const QString& compiledIn);

// The app's service token: the rule above over the live environment, the
// user's stored token (read once from the secret store by load() and kept in
// memory only) and the compiled-in one. The program makes one (the desktop's
// secret store, the compiled-in token) and hands it on. Lives on the UI thread. The token
// itself is never logged or printed.
class ServiceToken : public QObject {
    Q_OBJECT
public:
    static constexpr char environmentVariable[] = "REPLICATE_API_TOKEN";
    // The key of the user's token in the secret store.
    static QString secretKey() { return QStringLiteral("replicate-api-token"); }

    ServiceToken(std::shared_ptr<SecretStore> store, QString compiledIn, QObject* parent = nullptr);
    ~ServiceToken() override;

    ResolvedToken resolve() const;
    QString token() const { return resolve().token; }
    TokenSource source() const { return resolve().source; }
    // Whether any token is there; without one a generation cannot succeed.
    bool isAvailable() const { return resolve().isAvailable(); }
    bool hasStoredToken() const { return !m_stored.isEmpty(); }
    // Whether load() has finished (with or without a stored token).
    bool isLoaded() const { return m_loaded; }

    // Reads the stored token into memory. A store that cannot be asked
    // counts as no stored token (logged without the token). Emits changed().
    QCoro::Task<> load();
    // Stores the user's token (trimmed); nothing on success, otherwise why
    // not. Emits changed() on success.
    QCoro::Task<std::optional<QString>> store(QString token);
    // Removes the user's token; nothing on success, otherwise why not.
    QCoro::Task<std::optional<QString>> remove();

signals:
    void changed();

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_compiledIn;
    QString m_stored;
    bool m_loaded = false;
    // Counts saves and removals, so a read that was under way meanwhile
    // does not bring back the old value.
    int m_revision = 0;
};

struct TokenCheck {
    bool works = false;
    // Empty when it works; otherwise the service's `detail` text, or the
    // description of the transport or decoding failure.
    QString detail;
    // Whether the service answered at all: false when it could not be
    // reached (no network, no answer in time), which says nothing about the
    // token.
    bool reached = true;
};

// Tries a token with the request a generation starts with: the model fetch.
// Never throws.
QCoro::Task<TokenCheck> checkServiceToken(QString token, QString serviceUrl, QString modelName,
                                          PredictionServiceClient::Timeouts timeouts = {});

} // namespace vornel
