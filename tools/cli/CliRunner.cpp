#include "CliRunner.h"
#include "ServeCommand.h"

#include "TemplateCheck.h"
#include "generation/FaceCheck.h"
#include "generation/GenerationFactory.h"
#include "generation/ImagePicker.h"
#include "generation/PngEncoding.h"
#include "generation/PredictionViewModel.h"
#include "generation/ServiceToken.h"
#include "generation/engine/FaceLandmarks.h"
#include "platform/Download.h"
#include "platform/ImageCompleteness.h"
#include "platform/RasterImage.h"
#include "platform/SecretStore.h"
#include "vornel_config.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace vornel::cli {

namespace {

void printErr(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// How long the tool waits for the desktop's keyring. A Secret Service that
// never answers would otherwise hold every run for D-Bus's own timeouts
// (twice 25 seconds).
constexpr std::chrono::seconds keyringWait{3};

QCoro::Task<std::optional<QByteArray>> tryDownload(QUrl url, QString* error)
{
    try {
        co_return co_await downloadBytes(url);
    } catch (const Error& e) {
        *error = e.description();
        co_return std::nullopt;
    }
}

// The default output name, from the service's prediction identifier: only
// letters, digits, "-" and "_" (anything else becomes "_"), at most 64 of
// them, so it is one plain file name in the current folder. The n-th
// choice (from 1) is "vornel-<id>.<ext>", then "vornel-<id>-2.<ext>", ...
QString defaultOutputName(const QString& predictionId, const QByteArray& format, int choice)
{
    QString safe;
    for (QChar c : predictionId.left(64))
        safe.append((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c
                                                                                          : u'_');
    if (safe.isEmpty())
        safe = QStringLiteral("portrait");
    if (choice > 1)
        safe += QStringLiteral("-%1").arg(choice);
    return QStringLiteral("vornel-%1.%2").arg(safe, QString::fromLatin1(format));
}

// The real format of a downloaded portrait when the bytes are a whole
// raster picture of a sane size; nothing otherwise (an SVG is not saved).
std::optional<QByteArray> portraitFormat(const QByteArray& bytes)
{
    // The portrait the on-device engine in this process has just written.
    if (const QImage known = recentlyEncodedPng(bytes);
        !known.isNull() && qint64(known.width()) * known.height() <= maximumPortraitPixels)
        return QByteArray("png");
    const RasterImage decoded = decodeRasterImage(bytes, maximumPortraitPixels);
    if (decoded.failure != RasterImage::Failure::none)
        return std::nullopt;
    return decoded.format;
}

// Writes a new file under the first of the names `nameFor(1)`,
// `nameFor(2)`, ... that is free, and never replaces or follows anything
// that is there: the bytes go to a temporary file in the current folder,
// which is then hard-linked under the name (link() fails when the name
// exists, be it a file, a folder or a symbolic link, even a dangling one)
// and removed. The name used, or nothing with the reason in `error`.
std::optional<QString> writeNewFile(const std::function<QString(int)>& nameFor,
                                    const QByteArray& bytes, QString* error)
{
    QTemporaryFile temp(QDir::current().filePath(QStringLiteral(".vornel-XXXXXX")));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
        *error = temp.errorString();
        return std::nullopt;
    }
    ::fsync(temp.handle());
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    constexpr int choices = 1000;
    for (int choice = 1; choice <= choices; ++choice) {
        const QString name = nameFor(choice);
        if (::link(QFile::encodeName(temp.fileName()).constData(),
                   QFile::encodeName(name).constData()) == 0)
            return name; // the temporary name goes with `temp`
        if (errno != EEXIST) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
    }
    *error = QStringLiteral("%1 names are taken already").arg(choices);
    return std::nullopt;
}

[[noreturn]] void outOfMemoryExit()
{
    static const char line[] =
        "vornel-cli: not enough memory to go on (this says nothing about the photo).\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(exitToolFailed);
}

// The face detector failing on a photo it was given is the detector's
// failure (its model did not load, memory ran out on the way): the only
// fault of the photo's it reports, a missing bitmap, is ruled out here.
[[noreturn]] void detectorFailedExit(const QString& error)
{
    printErr(QStringLiteral("vornel-cli: the face check could not run (this says nothing about "
                            "the photo): %1")
                 .arg(error));
    std::exit(exitToolFailed);
}

// The photo as the app's picker gives it (the centred square, at most 1080
// pixels a side) and the face check's result on it; the process ends with
// exitToolFailed when memory runs out on the way.
struct CheckedPhoto {
    QImage photo;
    FaceCheckOutcome outcome;
};
CheckedPhoto checkPhoto(const QImage& loaded)
{
    QImage photo = cropToSquare(loaded, centredSquare(loaded.size()));
    if (photo.isNull())
        outOfMemoryExit();
    const DetectionResult result = FaceDetector::standard()->detect(photo);
    if (result.error)
        detectorFailedExit(*result.error);
    return {std::move(photo), faceCheckOutcome(result)};
}

int checkFace(const QCommandLineParser& parser)
{
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        printErr(QStringLiteral("usage: vornel-cli check-face PHOTO"));
        return exitBadInput;
    }
    const LoadedPhoto loaded = loadPhoto(positional.at(1));
    if (loaded.outOfMemory)
        outOfMemoryExit();
    if (loaded.image.isNull()) {
        printErr(
            QStringLiteral("Cannot read the photo %1: %2").arg(positional.at(1), loaded.error));
        return exitBadInput;
    }
    // The app checks the picker's crop: so does this.
    const FaceCheckOutcome outcome = checkPhoto(loaded.image).outcome;
    switch (outcome.kind) {
    case FaceCheckOutcome::Kind::accepted:
        std::fputs("accepted\n", stdout);
        return exitOk;
    case FaceCheckOutcome::Kind::rejected:
        std::fputs((outcome.title + u'\n').toUtf8().constData(), stdout);
        return exitNoPortrait;
    case FaceCheckOutcome::Kind::ignored:
        std::fputs("ignored\n", stdout);
        return exitNoPortrait;
    }
    return exitNoPortrait;
}

// What `generate` was asked for, checked.
struct GenerateOptions {
    QString photoPath;
    Gender gender = Gender::Man;
};

std::optional<GenerateOptions> generateOptions(const QCommandLineParser& parser)
{
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        printErr(QStringLiteral("usage: vornel-cli generate PHOTO [--set man|woman] [--out FILE]"));
        return std::nullopt;
    }
    const QString set = parser.value(QStringLiteral("set"));
    const std::optional<Gender> gender = genderFromRawValue(set);
    if (!gender) {
        printErr(QStringLiteral("--set takes man or woman, not \"%1\".").arg(set));
        return std::nullopt;
    }
    return GenerateOptions{positional.at(1), *gender};
}

// The photo as the app would send it, once the face check has accepted it;
// otherwise the exit status.
std::variant<QImage, int> acceptedPhoto(const QCommandLineParser& parser, const QString& path,
                                        QThreadPool& work)
{
    const LoadedPhoto loaded = loadPhoto(path);
    if (loaded.outOfMemory)
        outOfMemoryExit();
    if (loaded.image.isNull()) {
        printErr(QStringLiteral("Cannot read the photo %1: %2").arg(path, loaded.error));
        return exitBadInput;
    }
    // Without a service address or a token in sight the portrait is likely
    // made on this computer: its landmark model loads while the face check
    // runs. (A token in the keyring, asked later, makes that load unused.)
    if (!parser.isSet(QStringLiteral("service-url")) &&
        qEnvironmentVariable(ServiceToken::environmentVariable).trimmed().isEmpty() &&
        std::strlen(config::serviceToken) == 0 && GenerationFactory::onDeviceInstalled())
        engine::ShapeModel::preload(work);
    // The same check the app makes before a photo may be uploaded, on the
    // picker's crop.
    auto [photo, check] = checkPhoto(loaded.image);
    if (check.kind != FaceCheckOutcome::Kind::accepted) {
        printErr(check.kind == FaceCheckOutcome::Kind::rejected
                     ? check.title
                     : QStringLiteral("The face check gave no result."));
        return exitNoPortrait;
    }
    return std::move(photo);
}

// Ends when `task` has, or after `limit`; false when it had not ended by
// then (it is left to end, or not, on its own).
QCoro::Task<bool> finishesWithin(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    QTimer timer;
    timer.setSingleShot(true);
    auto finished = std::make_shared<bool>(false);
    QCoro::connect(std::move(task), &timer, [&timer, finished] {
        *finished = true;
        timer.start(0); // resumes the wait below at once
    });
    if (*finished)
        co_return true;
    timer.start(limit);
    co_await qCoro(timer).waitForTimeout();
    co_return *finished;
}

// The generation's configuration as the app makes it (the token from
// REPLICATE_API_TOKEN, then the user's stored one, then the compiled-in
// one; none means the on-device engine), with the options' address and
// poll delay; otherwise the exit status.
QCoro::Task<std::variant<PredictionViewModel::Configuration, int>>
generationConfiguration(const QCommandLineParser& parser, ServiceToken& token,
                        GenerationFactory& factory)
{
    // The keyring is asked only when the environment names no token.
    if (qEnvironmentVariable(ServiceToken::environmentVariable).trimmed().isEmpty()) {
        const bool answered = co_await finishesWithin(token.load(), keyringWait);
        if (!answered)
            printErr(QStringLiteral("The keyring did not answer within %1 seconds; going on as "
                                    "if no token were stored.")
                         .arg(keyringWait.count()));
    }
    PredictionViewModel::Configuration configuration =
        PredictionViewModel::defaultConfiguration(token);
    if (parser.isSet(QStringLiteral("service-url"))) {
        // The named service, whether a token was found or not.
        configuration.serviceUrl = parser.value(QStringLiteral("service-url"));
        configuration.running = &factory.running();
    } else {
        bool onDevice = false;
        configuration = factory.configure(std::move(configuration), &onDevice);
        if (onDevice)
            printErr(QStringLiteral("No service token: the portrait is made on this computer."));
    }
    if (parser.isSet(QStringLiteral("poll-delay"))) {
        bool ok = false;
        const double delay = parser.value(QStringLiteral("poll-delay")).toDouble(&ok);
        if (!ok || delay < 0) {
            printErr(QStringLiteral("--poll-delay takes a number of seconds."));
            co_return exitBadInput;
        }
        configuration.waitPolicy.baseDelay = delay;
        configuration.waitPolicy.jitterWidth = 0;
    }
    co_return configuration;
}

// One live progress line on a terminal: elapsed seconds, last status, polls.
class ProgressLine {
public:
    ProgressLine() : m_live(isatty(fileno(stderr)))
    {
        m_elapsed.start();
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { show(); });
        m_ticker.start(1000);
        show();
    }
    ~ProgressLine()
    {
        if (m_live)
            std::fputs("\r\033[K", stderr);
    }
    void polled(const PredictionRecord& record)
    {
        ++m_polls;
        m_lastStatus = wireText(record.status);
        show();
    }

private:
    void show()
    {
        if (!m_live)
            return;
        const QString line = QStringLiteral("\r\033[K%1 s  %2  polls: %3")
                                 .arg(m_elapsed.elapsed() / 1000)
                                 .arg(m_lastStatus)
                                 .arg(m_polls);
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
    }

    bool m_live;
    QElapsedTimer m_elapsed;
    QTimer m_ticker;
    QString m_lastStatus = QStringLiteral("submitting");
    int m_polls = 0;
};

// The exit status for a generation that gave no portrait address; nothing
// when it gave one.
std::optional<int> missingPortrait(const PredictionViewModel& model)
{
    if (!model.prediction()) {
        printErr(QStringLiteral("No prediction was made; see the line above."));
        return exitNoPortrait;
    }
    const PredictionRecord& record = *model.prediction();
    switch (record.status) {
    case PredictionStatus::Failed:
        printErr(QStringLiteral("The prediction failed: %1")
                     .arg(record.errorText.value_or(QStringLiteral("no reason given"))));
        return exitNoPortrait;
    case PredictionStatus::Canceled:
        printErr(QStringLiteral("The prediction was canceled."));
        return exitNoPortrait;
    default:
        break;
    }
    if (model.imageURL().isEmpty() || !model.resultURL()) {
        printErr(QStringLiteral("The prediction has no output."));
        return exitNoPortrait;
    }
    return std::nullopt;
}

// Downloads the portrait and writes it to --out, or to a new file named
// after the prediction; prints the file's path.
QCoro::Task<int> savePortrait(const QCommandLineParser& parser, QUrl url, QString predictionId)
{
    QString error;
    const std::optional<QByteArray> bytes = co_await tryDownload(url, &error);
    if (!bytes) {
        printErr(QStringLiteral("Cannot download the portrait: %1").arg(error));
        co_return exitDownloadFailed;
    }
    const std::optional<QByteArray> format = portraitFormat(*bytes);
    if (!format) {
        printErr(QStringLiteral("The downloaded portrait is not a whole picture in a raster format "
                                "of at most %1 megapixels; not saved.")
                     .arg(maximumPortraitPixels / 1'000'000));
        co_return exitDownloadFailed;
    }
    QString out;
    if (parser.isSet(QStringLiteral("out"))) {
        out = parser.value(QStringLiteral("out"));
        QSaveFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() ||
            !file.commit()) {
            printErr(QStringLiteral("Cannot write %1: %2").arg(out, file.errorString()));
            co_return exitDownloadFailed;
        }
    } else {
        const auto nameFor = [&](int choice) {
            return defaultOutputName(predictionId, *format, choice);
        };
        const std::optional<QString> written = writeNewFile(nameFor, *bytes, &error);
        if (!written) {
            printErr(QStringLiteral("Cannot write %1: %2").arg(nameFor(1), error));
            co_return exitDownloadFailed;
        }
        out = *written;
    }
    const QByteArray path = QFileInfo(out).absoluteFilePath().toUtf8() + '\n';
    std::fputs(path.constData(), stdout);
    std::fflush(stdout);
    co_return exitOk;
}

QCoro::Task<int> generate(const QCommandLineParser& parser, GenerationFactory& factory,
                          QThreadPool& work)
{
    const std::optional<GenerateOptions> options = generateOptions(parser);
    if (!options)
        co_return exitBadInput;
    std::variant<QImage, int> photo = acceptedPhoto(parser, options->photoPath, work);
    if (const int* status = std::get_if<int>(&photo))
        co_return *status;
    // The token as the app takes it: REPLICATE_API_TOKEN, then the user's
    // stored token, then the compiled-in one.
    ServiceToken token(std::make_shared<KeychainSecretStore>(),
                       QString::fromUtf8(config::serviceToken));
    std::variant<PredictionViewModel::Configuration, int> configuration =
        co_await generationConfiguration(parser, token, factory);
    if (const int* status = std::get_if<int>(&configuration))
        co_return *status;

    PredictionViewModel::Configuration& c =
        std::get<PredictionViewModel::Configuration>(configuration);
    std::optional<ProgressLine> progress(std::in_place);
    c.onPoll = [&progress](const PredictionRecord& record) { progress->polled(record); };
    PredictionViewModel model(c);
    co_await model.startGeneration(std::get<QImage>(std::move(photo)), options->gender);
    progress.reset();

    if (const std::optional<int> status = missingPortrait(model))
        co_return *status;
    co_return co_await savePortrait(parser, *model.resultURL(), model.predictionId());
}

} // namespace

void installOutOfMemoryExit()
{
    // Memory that operator new cannot get ends the tool here, wherever it
    // was asked for; OpenCV's and Qt's own allocations are checked where
    // they are made (above).
    std::set_new_handler([] { outOfMemoryExit(); });
    // No thread to be had (a worker pool starting under a memory limit).
    std::set_terminate([] {
        if (const std::exception_ptr error = std::current_exception()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::bad_alloc&) {
                outOfMemoryExit();
            } catch (const std::system_error&) {
                outOfMemoryExit();
            } catch (const std::runtime_error& e) {
                if (std::strstr(e.what(), "pthread_create"))
                    outOfMemoryExit();
            } catch (...) {
            }
        }
        std::abort();
    });
}

QCoro::Task<int> run(QStringList arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Vornel on the command line.\n\n"
        "Commands:\n"
        "  check-face PHOTO Check that PHOTO shows exactly one face; prints\n"
        "                   \"accepted\" or the rejection (\"No face detected\",\n"
        "                   \"<n> faces detected\", \"Problem processing image\").\n"
        "  generate PHOTO   Check PHOTO as above, then turn it into a portrait with\n"
        "                   the face-swap model and download it. Prints the model's\n"
        "                   console lines, a live progress line on a terminal, and\n"
        "                   the saved file's path.\n"
        "  check-templates [FOLDER]\n"
        "                   Check each template m1..m23, f1..f10 (the built-in\n"
        "                   ones, or NAME.jpg|jpeg|png|webp in FOLDER): one row\n"
        "                   each with the file found, format, pixel size, faces\n"
        "                   found, head pose (yaw, pitch, roll in degrees) and\n"
        "                   verdict. A template needs one face, 512 pixels on its\n"
        "                   short side and a head turned at most 40 degrees\n"
        "                   sideways and 25 up or down. Exit 0 only when all 33\n"
        "                   are usable; --warn prints only a warning line per\n"
        "                   unusable one.\n"
        "  serve            Run the on-device face-swap engine on 127.0.0.1 until\n"
        "                   interrupted; prints its base address and token.\n\n"
        "PHOTO is used as the app's picker gives it: the centred square, at most\n"
        "1080 pixels a side.\n\n"
        "The token comes from REPLICATE_API_TOKEN when it is set, otherwise the one\n"
        "saved in the app's settings (the keyring), otherwise the one compiled in.\n"
        "With none of them (and no --service-url), generate makes the portrait on\n"
        "this computer with the on-device engine.\n\n"
        "Exit status: 0 portrait saved (check-face: accepted); 1 no portrait (the\n"
        "photo was rejected, the prediction failed, was canceled, had no output,\n"
        "or none was made); 2 bad usage or unreadable photo; 3 the portrait could\n"
        "not be downloaded or written, or is not a whole picture; 4 the tool itself\n"
        "failed (out of memory, the face check could not run). check-templates:\n"
        "0 when all 33 templates are usable, 1 otherwise."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("check-face, generate, check-templates or serve"));
    parser.addOption({QStringLiteral("set"), QStringLiteral("Template set: man or woman."),
                      QStringLiteral("man|woman"), QStringLiteral("man")});
    parser.addOption({QStringLiteral("out"),
                      QStringLiteral("Where to save the portrait (default: vornel-<id>.<ext> "
                                     "in the current folder, or vornel-<id>-2.<ext>, ... when "
                                     "that is taken: never replacing a file there)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("service-url"),
                      QStringLiteral("Base address of the prediction service (default: %1).")
                          .arg(QString::fromUtf8(config::serviceUrl)),
                      QStringLiteral("URL")});
    parser.addOption(
        {QStringLiteral("warn"), QStringLiteral("check-templates: print only one warning line per "
                                                "unusable template.")});
    parser.addOption({QStringLiteral("poll-delay"),
                      QStringLiteral("First delay between polls in seconds, without jitter "
                                     "(default: 2 with jitter)."),
                      QStringLiteral("SECONDS")});
    if (!parser.parse(arguments)) {
        printErr(parser.errorText());
        co_return exitBadInput;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        co_return exitOk;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        printErr(parser.helpText());
        co_return exitBadInput;
    }
    // Decides the engine and keeps the generation, as the app's does, with
    // a pool of its own for the generation's CPU work.
    QThreadPool generationWork;
    GenerationFactory factory(&generationWork);
    if (positional.first() == u"generate")
        co_return co_await generate(parser, factory, generationWork);
    if (positional.first() == u"serve")
        co_return co_await serve(parser);
    if (positional.first() == u"check-face")
        co_return checkFace(parser);
    if (positional.first() == u"check-templates")
        co_return checkTemplatesCommand(positional, parser.isSet(QStringLiteral("warn")));
    printErr(QStringLiteral("Unknown command \"%1\"; see --help.").arg(positional.first()));
    co_return exitBadInput;
}

} // namespace vornel::cli
