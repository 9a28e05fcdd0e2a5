#include "FileTranscription.h"
#include "ListenProfile.h"

#include "app/audio/SoundServer.h"
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "core/session/AudioSource.h"
#include "core/support/PendingEvents.h"
#include "core/support/ProfileLock.h"
#include "core/translation/TranslationTarget.h"

#include <QDir>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <optional>
#include <unistd.h>
#include <variant>

namespace {

const char* const listenUsage =
    "usage: orvane-cli listen [--model DIR] [--language CODE] [--source system|microphone|both]\n"
    "                         [--translate CODE] [--translation-models DIR] [--seconds N]\n"
    "                         [--profile DIR] [--partial]\n";

// Choices left out keep what the profile has stored (a temporary profile stores nothing, and its
// defaults are the system's sound, no translation and, here, English).
struct Options {
    QString model;
    std::optional<LanguageChoice> language;
    std::optional<AudioSource> source;
    std::optional<TranslationTarget> target;
    QString translationModels;
    std::optional<int> seconds;
    QString profile;
    // Prints the open utterance as read so far, as `partial:` lines.
    bool partial = false;
};

// A raw value ("spanish", "off") or a language code ("es").
std::optional<TranslationTarget> parseTarget(const QString& code)
{
    if (const auto target = TranslationTarget::fromRawValue(code)) return target;
    for (TranslationTarget target : TranslationTarget::allCases()) {
        const auto language = target.language();
        if (language && (code == language->isoCode() || code == target.shortCode().toLower()))
            return target;
    }
    return std::nullopt;
}

// The options, or the reason they are wrong.
std::variant<Options, QString> parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (!name.startsWith(QLatin1String("--"))) return QStringLiteral("unexpected argument ") + name;
        if (name == QLatin1String("--partial")) {
            options.partial = true;
            continue;
        }
        if (i + 1 >= arguments.size()) return name + QStringLiteral(" needs a value");
        const QString value = arguments[++i];
        if (name == QLatin1String("--model")) {
            options.model = value;
        } else if (name == QLatin1String("--language")) {
            const auto language = FileTranscription::parseLanguage(value);
            if (!language) return QStringLiteral("unknown language ") + value;
            options.language = *language;
        } else if (name == QLatin1String("--source")) {
            const auto source = AudioSource::fromRawValue(value);
            if (!source) return QStringLiteral("unknown source ") + value;
            options.source = *source;
        } else if (name == QLatin1String("--translate")) {
            const auto target = parseTarget(value);
            if (!target) return QStringLiteral("unknown translation language ") + value;
            options.target = *target;
        } else if (name == QLatin1String("--translation-models")) {
            options.translationModels = value;
        } else if (name == QLatin1String("--seconds")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds <= 0) return QStringLiteral("--seconds needs a positive whole number");
            options.seconds = seconds;
        } else if (name == QLatin1String("--profile")) {
            options.profile = value;
        } else {
            return QStringLiteral("unknown option ") + name;
        }
    }
    return options;
}

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes one byte.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// One listening session of the controller, from listen() to the end of the finishing step,
// echoing every new transcript segment, translated line and error banner.
class ListenSession {
public:
    ListenSession(AppModel& model, std::optional<int> seconds, bool partial)
        : model_(model)
        , seconds_(seconds)
        , printedSegments_(model.rawSegments().size())
        , printedTranslation_(model.translatedTranscript())
    {
        QObject::connect(&model, &AppModel::segmentCountChanged, &loop_, [this] { printSegments(); });
        QObject::connect(&model, &AppModel::translatedTranscriptChanged, &loop_,
                         [this] { printTranslation(); });
        if (partial) {
            QObject::connect(&model, &AppModel::provisionalTextChanged, &loop_,
                             [this] { printProvisional(); });
        }
        QObject::connect(&model, &AppModel::errorBannerChanged, &loop_, [this] { printBanner(); });
        QObject::connect(&model, &AppModel::soundServerIssueChanged, &loop_,
                         [this] { printSoundServerIssue(); });
        QObject::connect(&model, &AppModel::isStartingChanged, &loop_, [this] { advance(); });
        QObject::connect(&model, &AppModel::phaseChanged, &loop_, [this] { advance(); });
        QObject::connect(&model, &AppModel::isSavingChanged, &loop_, [this] { advance(); });
        // Raised while the controller was made: a stored transcript or dictionary it could not read.
        printBanner();
    }

    // Runs until the session is over; the exit status.
    int run()
    {
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop_, [this] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
            requestStop();
        });
        model_.listen();
        // listen() starts its work on a later turn; look at the outcome only after that.
        QTimer::singleShot(0, &loop_, [this] {
            started_ = true;
            advance();
        });
        return loop_.exec();
    }

private:
    void requestStop()
    {
        stopRequested_ = true;
        advance();
    }

    // Moves on from wherever the controller stands.
    void advance()
    {
        if (!started_ || finished_ || model_.isStarting()) return;
        const AppModel::Phase phase = model_.phase();
        const bool running = phase == AppModel::Phase::listening || phase == AppModel::Phase::paused;
        if (running && !listened_) {
            listened_ = true;
            if (seconds_) QTimer::singleShot(*seconds_ * 1000, &loop_, [this] { requestStop(); });
        }
        if (running && stopRequested_ && !stopping_) {
            stopping_ = true;
            model_.stop();
        } else if (phase == AppModel::Phase::idle && !model_.isSaving()) {
            if (stopping_) {
                // The finishing step continues in the same turn (offering the export); let it end.
                QTimer::singleShot(0, &loop_, [this] {
                    if (model_.phase() == AppModel::Phase::idle && !model_.isSaving()) finish(0);
                });
            } else if (!listened_) {
                finish(1); // The start failed; its banner is already printed.
            }
        }
    }

    void finish(int status)
    {
        if (finished_) return;
        finished_ = true;
        loop_.exit(status);
    }

    void printSegments()
    {
        const QStringList& segments = model_.rawSegments();
        if (segments.size() < printedSegments_) printedSegments_ = 0;
        for (; printedSegments_ < segments.size(); ++printedSegments_) {
            out_ << "transcript: " << model_.compiledDictionary().apply(segments[printedSegments_])
                 << '\n';
            out_.flush();
        }
    }

    // Each new reading of the open utterance; its final text comes as a transcript line.
    void printProvisional()
    {
        if (model_.provisionalText().isEmpty()) return;
        out_ << "partial: " << model_.provisionalText() << '\n';
        out_.flush();
    }

    void printTranslation()
    {
        const QString& text = model_.translatedTranscript();
        if (!text.startsWith(printedTranslation_)) printedTranslation_.clear();
        const QStringList lines =
            text.mid(printedTranslation_.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            out_ << "translation: " << line << '\n';
            out_.flush();
        }
        printedTranslation_ = text;
    }

    // The signal comes only when the banner changes, so each new banner is printed once.
    void printBanner()
    {
        const std::optional<QString>& banner = model_.errorBanner();
        if (!banner) return;
        err_ << *banner << '\n';
        err_.flush();
    }

    void printSoundServerIssue()
    {
        if (!model_.soundServerIssue()) return;
        // The window's Retry has no counterpart here: the cause alone, then the exit status.
        err_ << SoundServer::unreachableTitle() << ": " << SoundServer::unreachableCause() << '\n';
        err_.flush();
    }

    AppModel& model_;
    const std::optional<int> seconds_;
    QEventLoop loop_;
    QTextStream out_{stdout};
    QTextStream err_{stderr};
    qsizetype printedSegments_;
    QString printedTranslation_;
    bool started_ = false;
    bool listened_ = false;
    bool stopRequested_ = false;
    bool stopping_ = false;
    bool finished_ = false;
};

} // namespace

int runListen(const QStringList& arguments)
{
    QTextStream err(stderr);
    const auto parsed = parse(arguments);
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        err << "orvane-cli listen: " << *problem << '\n' << listenUsage;
        return 2;
    }
    const Options options = std::get<Options>(parsed);

    // The user's models are found before the profile takes over HOME.
    const QString whisperModel = !options.model.isEmpty()
        ? options.model
        : ListenProfile::installedWhisperModel().value_or(QString());
    const QString translationModels = !options.translationModels.isEmpty()
        ? options.translationModels
        : ListenProfile::installedTranslationModels();
    ListenProfile profile(options.profile);
    if (profile.error()) {
        err << "orvane-cli listen: " << *profile.error() << '\n';
        return 1;
    }
    // Another instance on this profile would lose segments to this one, or this one to it.
    const ProfileLock profileLock;
    if (profileLock.isHeldElsewhere()) {
        err << "orvane-cli listen: the profile " << QDir::toNativeSeparators(options.profile)
            << " is in use by another running Orvane"
            << (profileLock.holder() ? QStringLiteral(" (process %1)").arg(*profileLock.holder())
                                     : QString())
            << "; quit it or choose another --profile\n";
        return 1;
    }
    std::optional<QString> linkError;
    if (!whisperModel.isEmpty()) linkError = profile.linkWhisperModel(whisperModel);
    if (!linkError && (!options.translationModels.isEmpty() || QDir(translationModels).exists()))
        linkError = profile.linkTranslationModels(translationModels);
    if (linkError) {
        err << "orvane-cli listen: " << *linkError << '\n';
        return 1;
    }

    if (::pipe(signalPipe) != 0) {
        err << "orvane-cli listen: cannot watch for signals\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    AppModelServices services = AppModelServices::standard();
    services.copyToClipboard = [](const QString&) {};
    services.readsWhileSpeaking = options.partial;
    // The command reports the server itself when it starts listening.
    services.isSoundServerReachable = nullptr;
    services.chooseSaveLocation = [](QString, QList<ExportChoice>)
        -> QCoro::Task<std::optional<AppModelServices::SaveLocation>> {
        co_return std::nullopt;
    };
    int status = 0;
    {
        AppModel model(services);
        if (options.source) model.setAudioSource(*options.source);
        if (options.language)
            model.setLanguage(*options.language);
        else if (!services.settings->contains(QStringLiteral("sourceLanguage")))
            model.setLanguage(LanguageChoice::english);
        if (options.target) model.setTranslationTarget(*options.target);
        ListenSession session(model, options.seconds, options.partial);
        status = session.run();
        // A named profile keeps the transcript for the next run; the session prints the banner
        // of a save that failed.
        if (!model.persistTranscriptNow() && status == 0) status = 1;
    }
    finishPendingEvents();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return status;
}
