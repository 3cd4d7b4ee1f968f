/*
 * Two QML views over the service token. ServiceTokenRow says whether a token is in use and which
 * engine makes portraits. TokenSheetView saves or removes the token. Both connect to the token's
 * changed signal in servicesSet, so their properties refresh whenever the token changes. Saving is
 * a coroutine: the trimmed token is checked against the prediction service, and only a working one
 * is stored. Removing is a coroutine too. The phase and a one-sentence verdict report progress,
 * and busy() turns away a new action while one is running.
 */
#include "screens/TokenSheet.h"

#include "generation/ServiceToken.h"
#include "vornel_config.h"

#include <QPointer>

namespace vornel {

ServiceTokenRow::ServiceTokenRow(QObject* parent) : ServicedObject(parent) {}

ServiceTokenRow::ServiceTokenRow(ScreenServices* services, QObject* parent)
    : ServiceTokenRow(parent)
{
    // Goes through setServices rather than the base constructor that takes services, because that
    // constructor only stores the pointer and would skip servicesSet and its connection.
    setServices(services);
}

void ServiceTokenRow::servicesSet()
{
    connect(&services().token(), &ServiceToken::changed, this, &ServiceTokenRow::changed);
    // Bindings read before the services arrived saw the fallback values; this makes them read
    // again.
    emit changed();
}

bool ServiceTokenRow::tokenSet() const
{
    // QML can read the properties before the required services property is set, so a missing
    // pointer reads as no token.
    return hasServices() && services().token().isAvailable();
}

QString ServiceTokenRow::summary() const
{
    return tokenSet() ? tr("Set") : tr("Not set");
}

bool ServiceTokenRow::onDevice() const
{
    return hasServices() && services().portraitsMadeOnThisComputer();
}

QString ServiceTokenRow::engineSummary() const
{
    // The token is checked first, so the on-device wording appears only when no token is in use.
    if (tokenSet())
        return tr("Portraits are made by the hosted face-swap service.");
    if (onDevice())
        return tr("Portraits are made on this computer; your photo does not leave it. Save a "
                  "token to use the hosted service instead.");
    return tr("Portraits need a token for the hosted face-swap service.");
}

TokenSheetView::TokenSheetView(QObject* parent)
    : ServicedObject(parent), m_serviceUrl(QString::fromUtf8(config::serviceUrl)),
      m_modelName(QString::fromUtf8(config::modelName))
{
}

TokenSheetView::TokenSheetView(ScreenServices* services, QObject* parent) : TokenSheetView(parent)
{
    setServices(services);
}

void TokenSheetView::servicesSet()
{
    connect(&services().token(), &ServiceToken::changed, this, &TokenSheetView::tokenChanged);
    emit tokenChanged();
}

TokenSheetView::~TokenSheetView() = default;

QString TokenSheetView::neededMessage()
{
    return tr("A service token is needed to generate portraits. Paste your token for the "
              "prediction service and save it.");
}

bool TokenSheetView::tokenSet() const
{
    return hasServices() && services().token().isAvailable();
}

bool TokenSheetView::hasStoredToken() const
{
    return hasServices() && services().token().hasStoredToken();
}

QString TokenSheetView::status() const
{
    // Without services the source reads as none, which ends in "No token is set."
    switch (hasServices() ? services().token().source() : TokenSource::none) {
    case TokenSource::environment:
        return tr("The token of the REPLICATE_API_TOKEN environment variable is in use.");
    case TokenSource::stored:
        return tr("Your token is stored in the system's keyring.");
    case TokenSource::compiledIn:
        return tr("This app has a token built in; a token you save is used instead.");
    case TokenSource::none:
        break;
    }
    return tr("No token is set.");
}

void TokenSheetView::setCheckTarget(QString serviceUrl, QString modelName,
                                    PredictionServiceClient::Timeouts timeouts)
{
    // Only saves started after this call use the new target.
    m_serviceUrl = std::move(serviceUrl);
    m_modelName = std::move(modelName);
    m_timeouts = timeouts;
}

void TokenSheetView::setVerdict(Phase phase, const QString& verdict)
{
    m_phase = phase;
    m_verdict = verdict;
    emit verdictChanged();
}

void TokenSheetView::save(const QString& token)
{
    if (busy())
        return;
    // A token of only whitespace counts as empty. For example, "  " ends in Failed with "Paste a
    // token first." and nothing is checked or stored.
    if (token.trimmed().isEmpty()) {
        setVerdict(Phase::Failed, tr("Paste a token first."));
        return;
    }
    saveTask(token.trimmed());
}

QCoro::Task<> TokenSheetView::saveTask(QString token)
{
    // Watches the sheet across each co_await: if the sheet is destroyed while a call is pending,
    // self turns null and the task returns without touching members.
    QPointer<TokenSheetView> self(this);
    // Checking is set before the first co_await, so busy() is already true and a second tap on
    // Save is ignored.
    setVerdict(Phase::Checking, tr("Checking the token\u2026"));
    const TokenCheck check =
        co_await checkServiceToken(token, m_serviceUrl, m_modelName, m_timeouts);
    if (!self)
        co_return;
    if (!check.works) {
        // A service out of reach says nothing about the token: say so, and
        // keep the token unsaved.
        setVerdict(Phase::Failed,
                   check.reached ? tr("The token does not work: ") + check.detail
                                 : tr("The service could not be reached, so the token was not "
                                      "checked. Check the network connection and try again. (") +
                                       check.detail + QStringLiteral(")"));
        co_return;
    }
    // Reached only after the service has accepted the token. An error string means the store call
    // failed.
    const std::optional<QString> error = co_await services().token().store(token);
    // The coroutine's own copy of the token is cleared as soon as the store call returns.
    token.clear();
    if (!self)
        co_return;
    if (error)
        setVerdict(Phase::Failed, tr("The token works, but it could not be stored: ") + *error);
    else
        setVerdict(Phase::Done, tr("The token works and is saved."));
}

void TokenSheetView::remove()
{
    if (busy())
        return;
    removeTask();
}

QCoro::Task<> TokenSheetView::removeTask()
{
    QPointer<TokenSheetView> self(this);
    // Removing carries no verdict, so the verdict reads empty until the removal ends.
    setVerdict(Phase::Removing);
    const std::optional<QString> error = co_await services().token().remove();
    if (!self)
        co_return;
    if (error)
        setVerdict(Phase::Failed, tr("The token could not be removed: ") + *error);
    else
        setVerdict(Phase::Done, tr("Your token was removed."));
}

} // namespace vornel
