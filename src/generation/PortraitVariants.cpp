/*
 * Makes extra portraits of one photo from other templates of a set, one at a time, and keeps each
 * finished picture in a private cache file. start picks and shuffles the template names, and run
 * calls makeOne for each name in turn. makeOne runs a generation model, downloads its result,
 * checks the bytes decode on the pool, and stores them. m_round is a counter shared by all of
 * these: stop, clear and the destructor raise it. A coroutine that resumes and finds a different
 * round from the one it started with drops its work.
 */
#include "generation/PortraitVariants.h"

#include "generation/PredictionViewModel.h"
#include "platform/Download.h"
#include "platform/Logging.h"
#include "platform/RasterImage.h"
#include "platform/SecureRandom.h"

#include "platform/LocalNetwork.h"
#include <QCoroFuture>
#include <QDir>
#include <QFile>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vornel {

PortraitVariants::PortraitVariants(ModelFactory factory, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_pool(pool)
{
}

PortraitVariants::~PortraitVariants()
{
    // A fetch still under way ends now, so its coroutine frees itself.
    ++m_round;
    if (m_network)
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
            reply->abort();
}

void PortraitVariants::start(const QImage& photo, Gender set, const QStringList& shown, int count)
{
    clear();
    // Clearing comes first, so an invalid call still removes the earlier variants.
    if (!m_factory || count <= 0 || photo.isNull())
        return;
    // The set's templates other than those shown, in a random order.
    std::unique_ptr<PredictionViewModel> probe(m_factory(nullptr));
    if (!probe)
        return;
    QStringList names;
    for (const QString& name :
         set == Gender::Man ? probe->professionalManImages : probe->professionalWomanImages)
        if (!shown.contains(name))
            names.append(name);
    // Fisher-Yates shuffle: with 4 names, i runs 3, 2, 1 and each swaps with a random index from 0
    // to i.
    for (qsizetype i = names.size() - 1; i > 0; --i)
        names.swapItemsAt(i, qsizetype(secureRandom::uniformBelow(quint64(i + 1))));
    // With 5 other templates and count 3, only the first 3 shuffled names are kept; with 2 others,
    // both are kept.
    names = names.mid(0, count);
    if (names.isEmpty())
        return;
    m_pending = int(names.size());
    emit variantsChanged();
    run(photo, set, names, m_round);
}

void PortraitVariants::stop()
{
    ++m_round;
    // makeOne sets m_current while a model generates, so the wait can be cut short here.
    if (m_current)
        m_current->deleteLater(); // its destructor stops its wait
    m_current = nullptr;
    // Setting m_pending to zero here is why run skips its decrement once the round has changed.
    if (m_pending != 0) {
        m_pending = 0;
        emit variantsChanged();
    }
}

void PortraitVariants::clear()
{
    stop();
    if (m_variants.isEmpty())
        return;
    m_variants.clear();
    m_files.clear();
    emit variantsChanged();
}

QByteArray PortraitVariants::bytes(int index) const
{
    if (index < 0 || index >= m_variants.size())
        return {};
    QFile file(m_variants[index].file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QCoro::Task<> PortraitVariants::run(QImage photo, Gender set, QStringList names, int round)
{
    QPointer<PortraitVariants> self(this);
    for (const QString& name : names) {
        co_await makeOne(photo, set, name, round);
        // A failed variant still counts down m_pending, so pending reaches zero even when no file
        // was added.
        if (!self || m_round != round)
            co_return;
        --m_pending;
        emit variantsChanged();
    }
}

QCoro::Task<bool> PortraitVariants::makeOne(const QImage& photo, Gender set, QString name,
                                            int round)
{
    QPointer<PortraitVariants> self(this);
    QPointer<PredictionViewModel> model = m_factory(this);
    if (!model)
        co_return false;
    // The model is owned by this object, so stop can remove it with deleteLater; the QPointer then
    // reads null at the next check.
    m_current = model;
    model->setTemplateChoice({}, name);
    co_await model->startGeneration(photo, set);
    if (!self || m_round != round || !model)
        co_return false;
    const std::optional<QUrl> url = model->resultURL();
    m_current = nullptr;
    // The model is deleted as soon as its URL has been read, and m_current is already cleared.
    delete model.data();
    if (!url || !isDownloadableAddress(*url))
        co_return false;

    if (!m_network)
        m_network = new RoutingNetworkAccessManager(this);
    QByteArray bytes;
    try {
        bytes = co_await downloadBytes(*m_network, *url);
    } catch (const std::exception& e) {
        qCInfo(lcGeneration) << "A variant could not be fetched:" << e.what();
        co_return false;
    }
    if (!self || m_round != round)
        co_return false;
    // Decoding runs on the shared pool, and the lambda captures bytes by value.
    QFuture<bool> check = QtConcurrent::run(&m_pool, [bytes] {
        return decodeRasterImage(bytes, maximumPortraitPixels).failure ==
               RasterImage::Failure::none;
    });
    const bool whole = co_await check;
    if (!self || m_round != round || !whole)
        co_return false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    auto copy =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("variant-XXXXXX")));
    // On failure the temporary file goes away with copy, so nothing is added to m_variants or
    // m_files.
    if (!copy->open() || copy->write(bytes) != bytes.size() || !copy->flush())
        co_return false;
    copy->close();
    m_variants.append({name, *url, copy->fileName()});
    // m_files keeps the QTemporaryFile alive so its file stays on disk; clear() empties it, and
    // that removes the files.
    m_files.push_back(std::move(copy));
    co_return true;
}

} // namespace vornel
