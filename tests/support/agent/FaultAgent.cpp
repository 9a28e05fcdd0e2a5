// A process for fault tests to kill: it runs one long operation of the application's core
// against the environment it was given (HOME, XDG folders, TMPDIR, model host) and reports
// progress on standard output, one line at a time, so the test can kill it at a chosen moment.
//
//   orvane-fault-agent speech-install
//   orvane-fault-agent translation-install DIRECTION
//   orvane-fault-agent transcript-save WORDS
#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstaller.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void report(const char* what, double value)
{
    std::printf("%s %.4f\n", what, value);
    std::fflush(stdout);
}

QCoro::Task<int> run(QStringList arguments)
{
    const QString mode = arguments.value(1);
    const auto progress = [](double fraction) { report("progress", fraction); };
    try {
        if (mode == QLatin1String("speech-install")) {
            QCoro::Task<QString> installing = ModelStore::installWhisper(progress);
            co_await installing;
        } else if (mode == QLatin1String("translation-install")) {
            const auto direction = MarianDirection::fromRawValue(arguments.value(2));
            const auto artifact = direction ? MarianModelCatalog::artifact(*direction) : std::nullopt;
            if (!artifact) co_return 2;
            QCoro::Task<QString> installing =
                MarianModelInstaller::install(*artifact, AppPaths::marianDirectory(), progress);
            co_await installing;
        } else if (mode == QLatin1String("transcript-save")) {
            // Writes ever-new large documents until killed.
            const QString words = QStringLiteral("word ").repeated(arguments.value(2).toInt());
            for (int version = 1;; ++version) {
                TranscriptSnapshot snapshot;
                snapshot.rawSegments = {QStringLiteral("version %1").arg(version), words};
                snapshot.transcript = snapshot.rawSegments.join(QLatin1Char('\n'));
                snapshot.savedAt = QDateTime::currentDateTimeUtc();
                if (TranscriptStore::save(snapshot, AppPaths::transcriptFile())
                    != TranscriptStore::SaveResult::saved)
                    co_return 1;
                report("saved", version);
            }
        } else {
            co_return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return 1;
    }
    report("done", 1.0);
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [&app] {
        [](QCoreApplication* application) -> QCoro::Task<> {
            QCoro::Task<int> running = run(QCoreApplication::arguments());
            const int status = co_await running;
            application->exit(status);
        }(&app);
    });
    return app.exec();
}
