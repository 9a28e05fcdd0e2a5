/*
 * Exercises the about sheet, its section builders, the version text and the licences viewer
 * through real Qt widgets under GoogleTest. Each sheet test builds a Sheet, which owns a shown
 * parent window, an updater, and the sheet opened over that window. The test then reads back label
 * texts, or finds buttons by text or object name and clicks them. Where the models folder matters,
 * TemporaryHome supplies an empty home. OpenedUrls records each address the sheet hands to the
 * desktop, so nothing is launched.
 */
#include "OpenedUrls.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryHome.h"

#include "app/ui/about/AboutSection.h"
#include "app/ui/about/AboutSheet.h"
#include "app/ui/about/ApplicationInfo.h"
#include "app/ui/about/LicensesSheet.h"
#include "app/ui/update/AppUpdater.h"
#include "core/support/AppPaths.h"
#include "core/support/SupportLinks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Gathers the text of every QLabel below the widget at any depth; callers only test membership, so
// the order findChildren returns does not matter.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

// Returns the first descendant of the given button type whose text equals text exactly, or
// nullptr; the type keeps the A-/A+ tool buttons apart from push buttons, and callers must check
// for nullptr before clicking.
template <typename Button>
Button* buttonNamed(const QWidget& widget, const QString& text)
{
    for (Button* button : widget.findChildren<Button*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Members are built in declaration order (window, updater, sheet) whatever the initializer list
// says, and destroyed in reverse, so the sheet goes before the updater it was given and before the
// window it is parented to.
struct Sheet {
    // The factory defaults to empty; only the dictionary test passes one, to see what parent the
    // sheet hands it.
    explicit Sheet(double scale = 1.0, AboutSheet::DictionarySheetFactory factory = {})
        : updater(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(0, 1, 0))
        , sheet(updater, scale, std::move(factory), &window)
    {
        // The parent is shown first so that the window-modal sheet has a visible window to attach
        // to.
        window.show();
        // QDialog::open() shows the sheet and returns at once, unlike exec(), so the test keeps
        // running with the sheet up.
        sheet.open();
    }
    QWidget window;
    AppUpdater updater;
    AboutSheet sheet;
};

} // namespace

TEST(AboutSheet, ShowsWhoTheApplicationIsAndWhatEachEngineCosts)
{
    // No models exist here, so each engine row should show its download estimate rather than an
    // installed size.
    TemporaryHome home; // nothing installed
    Sheet s;
    const QStringList texts = labelTexts(s.sheet);
    // Each expected string must equal a whole label's text, so a change in wording, spacing or
    // punctuation fails here and the streamed string names which one.
    for (const char* expected :
         {"Orvane", "Version 0.1.0 (build 1)", "Private, on-device dictation and translation",
          "Speech to text", "Whisper large-v3 Turbo", "~1.5 GB download", "Translation",
          "Local models (EN\u2194RO/ES/IT/FR/PT/JA/KO/ZH)", "~4.4 GB download",
          "Models folder", "~/.orvane/models", "Whisper and Marian are stored together here.",
          "Expected resource use", "Idle", "Whisper Turbo listening", "Marian translation active",
          "Approximate, measured on a 2-core Intel Xeon with AVX-512 and AMX; older processors take "
          "longer. Models load on demand; no network after download."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // Linux has neither system engine, so neither appears.
    EXPECT_FALSE(texts.contains(QStringLiteral("Apple Speech")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Apple Translation")));
    // The sheet keeps a fixed width of 520.
    EXPECT_EQ(s.sheet.width(), 520);
    EXPECT_EQ(s.sheet.windowModality(), Qt::WindowModal);
}

// The sizes say what is on disk once models are installed, not what all of them would take.
TEST(AboutSheet, NamesWhatTheInstalledTranslationModelsTake)
{
    // Builds one installed translation model of five files: four of 100,000 bytes and one of
    // 6,600,000 bytes, 7,000,000 bytes in all, which decimal megabytes show as 7 MB.
    TemporaryHome home;
    const QDir folder(AppPaths::marianDirectory() + QStringLiteral("/en-es"));
    // mkpath(".") creates the language-pair folder and any missing parents under the temporary
    // home.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    for (const char* name : {"marian-config.json", "config.json", "vocab.json", "source.spm", "model.safetensors"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A const char* compared with QLatin1String compares content, so only the
        // model.safetensors entry gets the large size.
        file.write(QByteArray(name == QLatin1String("model.safetensors") ? 6'600'000 : 100'000, 'x'));
    }
    Sheet s;
    EXPECT_TRUE(labelTexts(s.sheet).contains(QStringLiteral("7 MB installed")))
        << labelTexts(s.sheet).join('|').toStdString();
    // Once anything is installed, the size on disk replaces the download estimate; the two are not
    // shown together.
    EXPECT_FALSE(labelTexts(s.sheet).contains(QStringLiteral("~4.4 GB download")));
}

TEST(AboutSection, ListsTheSystemEnginesFirstWhereTheyExist)
{
    // The first argument says whether a system engine exists, and the second is the bytes
    // installed. Zero bytes yields the estimate; 1,625,000,000 shows as 1.6 GB and 315,000,000 as
    // 315 MB, so sizes are decimal, with one decimal place in GB and whole numbers in MB.
    for (const auto& [bytes, text] : std::vector<std::pair<qint64, QString>>{
             {0, "~1.5 GB download"}, {1'625'000'000, "1.6 GB installed"}, {315'000'000, "315 MB installed"}})
        EXPECT_EQ(AboutSection::speech(false, bytes).rows[0].value, text);
    EXPECT_EQ(AboutSection::translation(false, 0).rows[0].value, "~4.4 GB download");
    EXPECT_EQ(AboutSection::translation(false, 4'300'000'000).rows[0].value, "4.3 GB installed");

    // With a system engine present it comes first and the local model second; without one, only
    // the local row is shown.
    const AboutSection withApple = AboutSection::speech(true, 0);
    ASSERT_EQ(withApple.rows.size(), 2);
    EXPECT_EQ(withApple.rows[0].name, QStringLiteral("Apple Speech"));
    EXPECT_EQ(withApple.rows[0].value, QStringLiteral("built into the system"));
    EXPECT_EQ(withApple.rows[1].name, QStringLiteral("Whisper large-v3 Turbo"));
    EXPECT_EQ(AboutSection::speech(false, 0).rows.size(), 1);

    const AboutSection translation = AboutSection::translation(true, 0);
    ASSERT_EQ(translation.rows.size(), 2);
    EXPECT_EQ(translation.rows[0].name, QStringLiteral("Apple Translation"));
    EXPECT_EQ(AboutSection::translation(false, 0).rows.size(), 1);
    // Each local engine's note states where it runs and under which licences.
    EXPECT_EQ(AboutSection::translation(false, 0).note,
              QStringLiteral("Marian runs locally on this computer (Apache-2.0, CC-BY-4.0 and "
                             "MIT); see Licences."));
    EXPECT_EQ(AboutSection::speech(false, 0).note,
              QStringLiteral("Whisper runs locally on this computer (MIT licence)."));
}

// Each row gives memory, then processor use, and every figure in it is a rounding of one the
// measurements its source names recorded (a size in MB may show in GB).
TEST(AboutSection, ResourceFiguresAreTheRecordedMeasurements)
{
    // Entries match the resource rows by index: the row name, the results file its figures come
    // from, and a marker where the relevant runs begin.
    const struct {
        const char* row;
        const char* results;
        // Where the runs of the application's own configuration start in the file.
        const char* from;
    } sources[] = {
        {"Idle", "idle.txt", ""},
        {"Whisper Turbo listening", "cpu-classes.md", "=== native live_latency"},
        {"Marian translation active", "cpu-classes.md", "=== marian"},
    };
    // Matches an integer with an optional fraction; capture 1 holds the fraction digits, which set
    // the precision used to compare.
    const QRegularExpression number(QStringLiteral("\\d+(?:\\.(\\d+))?"));
    const AboutSection section = AboutSection::resourceUse();
    ASSERT_EQ(section.rows.size(), qsizetype(std::size(sources)));
    for (qsizetype i = 0; i < section.rows.size(); ++i) {
        const AboutSection::Row& row = section.rows[i];
        SCOPED_TRACE(row.value.toStdString());
        EXPECT_EQ(row.name, QString::fromUtf8(sources[i].row));
        // Each value is memory and processor use joined by a spaced middle dot, so exactly two
        // parts are expected.
        const QStringList parts = row.value.split(QStringLiteral(" \u00B7 "));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[0].endsWith(QStringLiteral(" RAM")));

        // The results directory comes from a compile-time macro, so the test reads the same
        // measurement files that are built with it.
        QFile file(QStringLiteral(ORVANE_RESULTS_DIR "/") + QString::fromUtf8(sources[i].results));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sources[i].results;
        QString recorded = QString::fromUtf8(file.readAll());
        recorded = recorded.mid(recorded.indexOf(QString::fromUtf8(sources[i].from)));
        // The search starts at 1 so the marker's own leading === is skipped. If no later section
        // follows, indexOf gives -1, and left(-1) keeps the rest of the file.
        recorded = recorded.left(recorded.indexOf(QStringLiteral("\n==="), 1));
        QList<double> figures;
        for (const QRegularExpressionMatch& m : number.globalMatch(recorded))
            figures << m.captured().toDouble() << m.captured().toDouble() / 1024;

        for (const QRegularExpressionMatch& shown : number.globalMatch(row.value)) {
            // Compares at the shown precision: for 1.6, scale is 10, and a recorded 1612 MB gives
            // 1612/1024 ≈ 1.574, and round(15.74) = 16 equals round(16), so it matches.
            const double scale = std::pow(10.0, shown.captured(1).size());
            const bool found = std::any_of(figures.begin(), figures.end(), [&](double figure) {
                return std::round(figure * scale) == std::round(shown.captured().toDouble() * scale);
            });
            EXPECT_TRUE(found) << shown.captured().toStdString() << " is not in " << sources[i].results;
        }
    }
}

// Each key falls back on its own: a missing or non-text short version gives 0.5.0 and a missing or
// non-text build gives 6, while a text value from the other key is kept.
TEST(ApplicationInfo, VersionTextFallsBackForMissingOrNonTextEntries)
{
    const QString shortKey = QString::fromLatin1(ApplicationInfo::shortVersionKey);
    const QString buildKey = QString::fromLatin1(ApplicationInfo::buildVersionKey);
    const struct {
        QVariantMap info;
        const char* expected;
    } cases[] = {
        {{}, "Version 0.5.0 (build 6)"},
        {{{shortKey, QStringLiteral("2.1.0")}, {buildKey, QStringLiteral("44")}}, "Version 2.1.0 (build 44)"},
        {{{shortKey, 3}, {buildKey, QStringLiteral("9")}}, "Version 0.5.0 (build 9)"},
        {{{shortKey, QStringLiteral("1.0")}, {buildKey, 12}}, "Version 1.0 (build 6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationInfo::versionText(c.info), QString::fromLatin1(c.expected));
}

// Scale runs from 0.8 to 1.6 in steps of 0.1; at either limit the button that would go past it is
// disabled, and in between both are enabled.
TEST(AboutSheet, TextSizeButtonsStepTheScaleAndStopAtTheLimits)
{
    const struct {
        double scale;
        bool canDecrease;
        bool canIncrease;
    } cases[] = {{1.0, true, true}, {1.6, true, false}, {0.8, false, true}, {1.5, true, true}};
    for (const auto& c : cases) {
        Sheet s(c.scale);
        auto* decrease = buttonNamed<QToolButton>(s.sheet, QStringLiteral("A-"));
        auto* increase = buttonNamed<QToolButton>(s.sheet, QStringLiteral("A+"));
        ASSERT_TRUE(decrease && increase);
        EXPECT_EQ(decrease->isEnabled(), c.canDecrease) << c.scale;
        EXPECT_EQ(increase->isEnabled(), c.canIncrease) << c.scale;
    }

    Sheet s(1.5);
    // The sheet only requests a new scale through this signal; it does not apply it until
    // setFontScale is called back.
    QSignalSpy requested(&s.sheet, &AboutSheet::fontScaleRequested);
    auto* increase = buttonNamed<QToolButton>(s.sheet, QStringLiteral("A+"));
    auto* decrease = buttonNamed<QToolButton>(s.sheet, QStringLiteral("A-"));
    QTest::mouseClick(increase, Qt::LeftButton);
    ASSERT_EQ(requested.size(), 1);
    // 1.5 plus one step is 1.6.
    EXPECT_DOUBLE_EQ(requested[0][0].toDouble(), 1.6);
    // The controller answers with its new scale; at the top A+ turns off.
    s.sheet.setFontScale(1.6);
    // After the controller confirms 1.6, the sheet's own scale is at the top, so A+ turns off.
    EXPECT_FALSE(increase->isEnabled());
    QTest::mouseClick(decrease, Qt::LeftButton);
    ASSERT_EQ(requested.size(), 2);
    // Stepping down starts from the confirmed 1.6, which shows that setFontScale updated the scale
    // the buttons step from.
    EXPECT_DOUBLE_EQ(requested[1][0].toDouble(), 1.5);
}

// Clicking must create the missing folder and then pass it to the desktop as a file URL;
// OpenedUrls catches that URL.
TEST(AboutSheet, ModelsFolderButtonCreatesTheFolderBeforeOpeningIt)
{
    TemporaryHome home;
    OpenedUrls opened;
    Sheet s;
    auto* button = s.sheet.findChild<QPushButton*>(QStringLiteral("modelsFolderButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(),
              QStringLiteral("Open ") + AppPaths::modelsDirectory() + QStringLiteral(" in the file manager"));
    // Precondition: the empty home has no models folder yet, so the later check proves the click
    // created it.
    ASSERT_FALSE(QDir(AppPaths::modelsDirectory()).exists());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(QDir(AppPaths::modelsDirectory()).exists());
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(AppPaths::modelsDirectory()));
}

// The support button passes SupportLinks::donate() to the desktop, and its tooltip names the site.
TEST(AboutSheet, SupportOpensTheProjectPage)
{
    OpenedUrls opened;
    Sheet s;
    auto* support = buttonNamed<QPushButton>(s.sheet, QStringLiteral("Support"));
    ASSERT_TRUE(support);
    EXPECT_EQ(support->toolTip(), QStringLiteral("Open the support page on orvane.app"));
    QTest::mouseClick(support, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], SupportLinks::donate());
}

// Without a file manager or a web browser (no handler, nothing on PATH) each button says what
// it tried to open and what to do instead, rather than doing nothing.
TEST(AboutSheet, FolderAndSupportSayWhatFailedWhenNothingOpensThem)
{
    // No OpenedUrls here, so the real desktop handlers run and, with PATH empty, find no program
    // to launch.
    TemporaryHome home;
    QTemporaryDir emptyFolder;
    // PATH comes back however the test ends.
    const ScopedEnvironment emptyPath("PATH", QFile::encodeName(emptyFolder.path()));
    Sheet s;
    // Each case pairs a button with the address its alert must quote and a phrase its advice must
    // contain.
    const struct {
        QPushButton* button;
        QString address;
        const char* advice;
    } cases[] = {
        {s.sheet.findChild<QPushButton*>(QStringLiteral("modelsFolderButton")),
         AppPaths::modelsDirectory(), "file manager yourself"},
        {buttonNamed<QPushButton>(s.sheet, QStringLiteral("Support")),
         SupportLinks::donate().toString(), "browser yourself"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.button) << c.advice;
        QTest::mouseClick(c.button, Qt::LeftButton);
        QMessageBox* alert = nullptr;
        // qWaitFor keeps processing events until a visible message box is among the top-level
        // widgets, for the default five seconds at most.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    alert = box;
            return alert != nullptr;
        })) << c.advice;
        EXPECT_TRUE(alert->text().contains(c.address)) << alert->text().toStdString();
        EXPECT_TRUE(alert->informativeText().contains(QString::fromUtf8(c.advice)))
            << alert->informativeText().toStdString();
        // Closed, it deletes itself before the next button is tried.
        const QPointer<QMessageBox> closing(alert);
        alert->accept();
        // Waiting for the QPointer to clear keeps the next iteration from finding this alert
        // instead of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); })) << c.advice;
    }
}

TEST(AboutSheet, LicencesAndDictionaryOpenOverTheSheetAndCloseBackToIt)
{
    QPointer<QDialog> dictionary;
    QWidget* dictionaryParent = nullptr;
    // The factory records the parent it was given and keeps the dialog in a QPointer, so its
    // deletion would be noticed.
    Sheet s(1.0, [&](QWidget* parent) {
        dictionaryParent = parent;
        dictionary = new QDialog(parent);
        return dictionary.data();
    });
    // The sheet's UI state records which child sheet is showing; the buttons and the child dialogs
    // keep it in step.
    AboutUIState& ui = s.sheet.uiState();

    QTest::mouseClick(buttonNamed<QPushButton>(s.sheet, QStringLiteral("Licences")), Qt::LeftButton);
    EXPECT_TRUE(ui.showLicenses());
    auto* licences = s.sheet.findChild<LicensesSheet*>();
    ASSERT_TRUE(licences);
    EXPECT_TRUE(licences->isVisible());
    // Return accepts the licences sheet, which clears showLicenses; the sheet is then deleted
    // later, not at once.
    QTest::keyClick(licences, Qt::Key_Return);
    EXPECT_FALSE(ui.showLicenses());
    // Runs the queued deleteLater calls now, so findChild no longer finds the closed licences
    // sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.sheet.findChild<LicensesSheet*>());

    // Dictionary (Ctrl+D) opens the editor over the sheet.
    auto* open = buttonNamed<QPushButton>(s.sheet, QStringLiteral("Dictionary"));
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(ui.showDictionary());
    ASSERT_TRUE(dictionary);
    // The editor must be created over the about sheet itself, not over the main window.
    EXPECT_EQ(dictionaryParent, &s.sheet);
    EXPECT_TRUE(dictionary->isVisible());
    // Rejecting the editor, like closing it, must clear showDictionary.
    dictionary->reject();
    EXPECT_FALSE(ui.showDictionary());

    // Clearing the state closes a shown sheet, as the relaunch hook does.
    ui.setShowLicenses(true);
    ASSERT_TRUE(s.sheet.findChild<LicensesSheet*>());
    // Clearing the flag hides the sheet but does not delete it at once, which is why findChild
    // still returns it here.
    ui.setShowLicenses(false);
    EXPECT_FALSE(s.sheet.findChild<LicensesSheet*>()->isVisible());
}

TEST(AboutSheet, CloseAndReturnDismissTheSheet)
{
    Sheet s;
    // Close accepts the sheet, so result() reports Accepted.
    QTest::mouseClick(buttonNamed<QPushButton>(s.sheet, QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_FALSE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.result(), QDialog::Accepted);

    // The same sheet can be reopened after being dismissed.
    s.sheet.open();
    QTest::keyClick(&s.sheet, Qt::Key_Return);
    EXPECT_FALSE(s.sheet.isVisible());
}

TEST(LicensesSheet, ShowsTheNoticesAsPlainText)
{
    // Headings lose their # and are upper-cased and bold markers are removed; a # with no
    // following space is not a heading and stays.
    LicensesSheet sheet(QStringLiteral("# Notices\n\n## Whisper\n**MIT** licence.\n#hashtag stays\n"), nullptr);
    EXPECT_EQ(sheet.displayedText(), QStringLiteral("NOTICES\n\nWHISPER\nMIT licence.\n#hashtag stays\n"));
    EXPECT_EQ(sheet.size(), QSize(640, 560));

    // The built-in notices are the project's file, rendered the same way.
    LicensesSheet builtIn;
    const QString text = builtIn.displayedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("THIRD-PARTY NOTICES\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMODELS\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Whisper large-v3 Turbo (speech recognition)")));
    EXPECT_FALSE(text.contains(QStringLiteral("**")));
}
