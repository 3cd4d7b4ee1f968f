#include "screens/TokenSheet.h"

#include "generation/GenerationFactory.h"
#include "generation/ServiceToken.h"
#include "vornel_config.h"

#include <QPointer>

namespace vornel {

ServiceTokenRow::ServiceTokenRow(QObject* parent) : QObject(parent)
{
    connect(&ServiceToken::shared(), &ServiceToken::changed, this, &ServiceTokenRow::changed);
}

bool ServiceTokenRow::tokenSet() const
{
    return ServiceToken::shared().isAvailable();
}

QString ServiceTokenRow::summary() const
{
    return tokenSet() ? tr("Set") : tr("Not set");
}

bool portraitsMadeOnThisComputer()
{
    return !ServiceToken::shared().isAvailable() && GenerationFactory::onDeviceAvailable();
}

bool ServiceTokenRow::onDevice() const
{
    return portraitsMadeOnThisComputer();
}

QString ServiceTokenRow::engineSummary() const
{
    if (tokenSet())
        return tr("Portraits are made by the hosted face-swap service.");
    if (onDevice())
        return tr("Portraits are made on this computer; your photo does not leave it. Save a "
                  "token to use the hosted service instead.");
    return tr("Portraits need a token for the hosted face-swap service.");
}

TokenSheetView::TokenSheetView(QObject* parent)
    : QObject(parent), m_serviceUrl(QString::fromUtf8(config::serviceUrl)),
      m_modelName(QString::fromUtf8(config::modelName))
{
    connect(&ServiceToken::shared(), &ServiceToken::changed, this, &TokenSheetView::tokenChanged);
}

TokenSheetView::~TokenSheetView() = default;

QString TokenSheetView::neededMessage()
{
    return tr("A service token is needed to generate portraits. Paste your token for the "
              "prediction service and save it.");
}

bool TokenSheetView::tokenSet() const
{
    return ServiceToken::shared().isAvailable();
}

bool TokenSheetView::hasStoredToken() const
{
    return ServiceToken::shared().hasStoredToken();
}

QString TokenSheetView::status() const
{
    switch (ServiceToken::shared().source()) {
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
    m_serviceUrl = std::move(serviceUrl);
    m_modelName = std::move(modelName);
    m_timeouts = timeouts;
}

void TokenSheetView::setVerdict(bool busy, const QString& verdict, bool good)
{
    m_busy = busy;
    m_verdict = verdict;
    m_verdictGood = good;
    emit verdictChanged();
}

void TokenSheetView::save(const QString& token)
{
    if (m_busy)
        return;
    if (token.trimmed().isEmpty()) {
        setVerdict(false, tr("Paste a token first."), false);
        return;
    }
    saveTask(token.trimmed());
}

QCoro::Task<> TokenSheetView::saveTask(QString token)
{
    QPointer<TokenSheetView> self(this);
    setVerdict(true, tr("Checking the token\u2026"), false);
    const TokenCheck check =
        co_await checkServiceToken(token, m_serviceUrl, m_modelName, m_timeouts);
    if (!self)
        co_return;
    if (!check.works) {
        // A service out of reach says nothing about the token: say so, and
        // keep the token unsaved.
        setVerdict(false,
                   check.reached ? tr("The token does not work: ") + check.detail
                                 : tr("The service could not be reached, so the token was not "
                                      "checked. Check the network connection and try again. (") +
                                       check.detail + QStringLiteral(")"),
                   false);
        co_return;
    }
    const std::optional<QString> error = co_await ServiceToken::shared().store(token);
    token.clear();
    if (!self)
        co_return;
    if (error)
        setVerdict(false, tr("The token works, but it could not be stored: ") + *error, false);
    else
        setVerdict(false, tr("The token works and is saved."), true);
}

void TokenSheetView::remove()
{
    if (m_busy)
        return;
    removeTask();
}

QCoro::Task<> TokenSheetView::removeTask()
{
    QPointer<TokenSheetView> self(this);
    setVerdict(true, QString(), false);
    const std::optional<QString> error = co_await ServiceToken::shared().remove();
    if (!self)
        co_return;
    if (error)
        setVerdict(false, tr("The token could not be removed: ") + *error, false);
    else
        setVerdict(false, tr("Your token was removed."), true);
}

} // namespace vornel
