#pragma once

#include "generation/Gender.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTemporaryFile;
class QThreadPool;

namespace vornel {

class PredictionViewModel;

// More portraits of the same selfie, each from another template of the set,
// made one after the other through the same generation path as the first
// (a generation model each, with the template fixed), so they come from
// whichever engine made the first. Each finished portrait is fetched within
// the same bounds as the result page's, checked to be a whole picture (on
// the pool) and kept in a private file for the strip.
class PortraitVariants : public QObject {
    Q_OBJECT
public:
    // Makes a generation model (with the same configuration as the page's).
    using ModelFactory = std::function<PredictionViewModel*(QObject* owner)>;

    struct Variant {
        QString templateName;
        QUrl url;     // the output address, which the history records
        QString file; // the private copy the strip and the page show
    };

    PortraitVariants(ModelFactory factory, QThreadPool& pool, QObject* parent = nullptr);
    ~PortraitVariants() override;

    // Starts making up to `count` variants of `photo` from templates of `set`
    // not in `shown` (fewer when the set has fewer others). Replaces what an
    // earlier start made or was making.
    void start(const QImage& photo, Gender set, const QStringList& shown, int count);
    // Stops making more; the variants made so far stay.
    void stop();
    // Forgets every variant (and deletes their files).
    void clear();

    const QList<Variant>& variants() const { return m_variants; }
    // How many are still to come.
    int pending() const { return m_pending; }
    // The bytes of a variant's copy; empty when it cannot be read.
    QByteArray bytes(int index) const;

signals:
    void variantsChanged();

private:
    QCoro::Task<> run(QImage photo, Gender set, QStringList names, int round);
    QCoro::Task<bool> makeOne(const QImage& photo, Gender set, QString name, int round);

    ModelFactory m_factory;
    QThreadPool& m_pool;
    QNetworkAccessManager* m_network = nullptr;
    QList<Variant> m_variants;
    std::vector<std::unique_ptr<QTemporaryFile>> m_files;
    int m_round = 0;
    int m_pending = 0;
    PredictionViewModel* m_current = nullptr;
};

} // namespace vornel
