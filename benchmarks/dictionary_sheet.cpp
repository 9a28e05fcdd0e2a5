// Opening the dictionary sheet on a dictionary of 5 000 and 20 000 entries: the time from the
// sheet's construction until it is on screen, and the memory it holds then. Runs offscreen in a
// temporary home.
#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "core/dictionary/DictionaryStore.h"
#include "core/support/AppPaths.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

QList<DictionaryEntry> entries(int count)
{
    QList<DictionaryEntry> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(DictionaryEntry(QStringLiteral("term%1").arg(i), QStringLiteral("Replacement%1").arg(i)));
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication exists, so no display is needed and the store and settings live in
    // the temporary home.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QApplication app(argc, argv);
    for (const int count : {5000, 20000}) {
        // Each round saves its entries before the model is built.
        DictionaryStore::save(entries(count));
        AppModel model(AppModelServices::standard());
        QWidget window;
        window.resize(700, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        const long before = ProcessMemory::statusKilobytes("VmRSS:");
        // Resets the high-water mark, so VmHWM below covers only the sheet's opening.
        ProcessMemory::resetPeak();
        QElapsedTimer clock;
        clock.start();
        DictionarySheet sheet(model, &window);
        sheet.open();
        (void)QTest::qWaitForWindowExposed(&sheet);
        // Lets the events queued by showing the sheet run before the clock is read.
        QApplication::processEvents();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const long peak = ProcessMemory::statusKilobytes("VmHWM:");
        // Kilobytes are divided by 1024 here, unlike the 1000 the file benchmark uses.
        std::printf("%6d entries: open %.3f s, %zd rows made, resident %+.1f MB (peak %+.1f MB)\n", count,
                    seconds, sheet.rows().size(),
                    double(ProcessMemory::statusKilobytes("VmRSS:") - before) / 1024.0,
                    double(peak - before) / 1024.0);
    }
    return 0;
}
