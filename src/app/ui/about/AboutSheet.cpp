/*
 * Builds the modal about dialog as one fixed-width column: a header with the icon, version and
 * text-size buttons, then speech and translation sections with their installed sizes, the models
 * folder button, resource use, and a row of buttons. Installed sizes are measured from disk once,
 * while the dialog is built. The text-size buttons change nothing themselves. They emit a
 * requested scale computed from fontScale_, which changes only through setFontScale. The licences
 * and dictionary sheets open and close through flags in a UI state object, and each sheet clears
 * its flag when it finishes.
 */
#include "app/ui/about/AboutSheet.h"

#include "app/ui/about/AboutSection.h"
#include "app/ui/about/ApplicationInfo.h"
#include "app/ui/about/LicensesSheet.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/widgets/CapsuleBackground.h"
#include "app/ui/widgets/DesktopOpener.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"
#include "core/session/AppleSpeechAvailability.h"
#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/support/DescribedError.h"
#include "core/support/FolderSize.h"
#include "core/support/FontScale.h"
#include "core/support/SupportLinks.h"
#include "core/translation/MarianTranslator.h"
#include "core/translation/AppleTranslationAvailability.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// What the installed models take; a download under way is not counted.
qint64 installedSpeechBytes()
{
    const std::optional<QString> folder = ModelStore::installedWhisperFolder();
    // With no installed folder the result is 0, and the section then shows the download size
    // instead.
    return folder ? FolderSize::bytes(*folder) : 0;
}

qint64 installedTranslationBytes()
{
    const QString root = AppPaths::marianDirectory();
    qint64 total = 0;
    // Only directions that count as installed are summed, each from the folder named by its raw
    // value under the Marian root.
    for (MarianDirection direction : MarianDirection::allCases())
        if (MarianTranslator::isInstalled(direction, root))
            total += FolderSize::bytes(QDir(root).filePath(direction.rawValue()));
    return total;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent, QColor color = QColor())
{
    auto* result = new QLabel(text, parent);
    // Plain text keeps names and values from being read as rich text. An invalid colour, the
    // default, keeps the palette's own text colour.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    if (color.isValid()) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, color);
        result->setPalette(palette);
    }
    return result;
}

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget* makeSection(const AboutSection& section, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(label(section.title, TextStyle::font(TextStyle::callout, QFont::DemiBold), box));
    const QPalette& palette = box->palette();
    for (const AboutSection::Row& row : section.rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        // The stretch pushes the value to the right edge. The fixed 16 pixels plus the 12 of
        // spacing keep a gap even when the row is full. Baseline alignment lines the two texts up.
        line->addWidget(label(row.name, TextStyle::font(TextStyle::callout), box), 0, Qt::AlignBaseline);
        line->addSpacing(16);
        line->addStretch(1);
        line->addWidget(label(row.value, TextStyle::font(TextStyle::callout), box,
                              SystemColor::secondary(palette)),
                        0, Qt::AlignBaseline);
        column->addLayout(line);
    }
    QLabel* note = label(section.note, TextStyle::font(TextStyle::caption2), box,
                         SystemColor::tertiary(palette));
    // The note wraps because the dialog's width is fixed at 520.
    note->setWordWrap(true);
    column->addWidget(note);
    return box;
}

} // namespace

AboutSheet::AboutSheet(AppUpdater& updater, double fontScale,
                       DictionarySheetFactory makeDictionarySheet, QWidget* parent)
    : QDialog(parent)
    , fontScale_(fontScale)
    , makeDictionarySheet_(std::move(makeDictionarySheet))
{
    setWindowTitle(QStringLiteral("About Orvane"));
    // Window modality blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(15);
    column->addWidget(makeHeader());
    column->addWidget(divider(this));
    column->addWidget(makeSection(
        AboutSection::speech(AppleSpeechAvailability::isSupported(), installedSpeechBytes()), this));
    column->addWidget(makeSection(
        AboutSection::translation(AppleTranslationAvailability::isSupported(), installedTranslationBytes()),
        this));
    column->addWidget(makeModelsFolder());
    column->addWidget(makeSection(AboutSection::resourceUse(), this));
    column->addWidget(divider(this));
    column->addWidget(makeButtonRow(updater));

    connect(&ui_, &AboutUIState::showLicensesChanged, this, &AboutSheet::showLicenses);
    connect(&ui_, &AboutUIState::showDictionaryChanged, this, &AboutSheet::showDictionary);
    // Must run after makeHeader, which creates the two buttons this enables or disables.
    setFontScale(fontScale);
}

QWidget* AboutSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* icon = new QLabel(header);
    const QIcon appIcon = QApplication::windowIcon();
    // The window icon is preferred. Without one, a symbol drawn at 56 in the accent colour stands
    // in.
    if (!appIcon.isNull()) {
        // The device pixel ratio keeps the pixmap sharp on high-density screens.
        icon->setPixmap(appIcon.pixmap(QSize(64, 64), devicePixelRatioF()));
        icon->setFixedSize(64, 64);
    } else {
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("waveform.circle.fill"), 56,
                                           SystemColor::accent(palette()), devicePixelRatioF()));
    }
    icon->setObjectName(QStringLiteral("appIcon"));
    row->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(label(QStringLiteral("Orvane"), TextStyle::font(TextStyle::title2, QFont::DemiBold), header));
    const QColor secondary = SystemColor::secondary(palette());
    names->addWidget(label(ApplicationInfo::versionText(ApplicationInfo::information()),
                           TextStyle::font(TextStyle::caption), header, secondary));
    names->addWidget(label(QStringLiteral("Private, on-device dictation and translation"),
                           TextStyle::font(TextStyle::caption), header, secondary));
    row->addLayout(names);
    row->setAlignment(names, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(makeTextSizeButtons(), 0, Qt::AlignVCenter);
    return header;
}

QWidget* AboutSheet::makeTextSizeButtons()
{
    auto* capsule = new CapsuleBackground(this);
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(4);
    const QFont font = ScaledFont::font(13, QFont::DemiBold);
    auto makeButton = [&](const QString& text, const QString& tooltip) {
        auto* button = new QToolButton(capsule);
        button->setText(text);
        button->setToolTip(tooltip);
        button->setFont(font);
        button->setAutoRaise(true);
        button->setMinimumWidth(22);
        return button;
    };
    decrease_ = makeButton(QStringLiteral("A-"), QStringLiteral("Decrease text size (Ctrl+\u2212)"));
    increase_ = makeButton(QStringLiteral("A+"), QStringLiteral("Increase text size (Ctrl++)"));
    // Each press asks for one step from the last scale set. The owner applies it, and setFontScale
    // then updates fontScale_ and the buttons.
    connect(decrease_, &QToolButton::clicked, this,
            [this] { emit fontScaleRequested(FontScale::decreased(fontScale_)); });
    connect(increase_, &QToolButton::clicked, this,
            [this] { emit fontScaleRequested(FontScale::increased(fontScale_)); });
    QFrame* line = divider(capsule, Qt::Vertical);
    line->setFixedHeight(14);
    row->addWidget(decrease_);
    row->addWidget(line);
    row->addWidget(increase_);
    return capsule;
}

QWidget* AboutSheet::makeModelsFolder()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(label(QStringLiteral("Models folder"), TextStyle::font(TextStyle::callout, QFont::DemiBold), block));

    const QColor accent = SystemColor::accent(palette());
    // A faint accent tint for the button's background. The pressed state doubles its alpha.
    const QColor fill = SystemColor::accent(palette(), 0.07);
    auto* button = new QPushButton(block);
    button->setObjectName(QStringLiteral("modelsFolderButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Open ") + AppPaths::modelsDirectory()
                       + QStringLiteral(" in the file manager"));
    // Each arg() fills the lowest remaining marker everywhere it appears. Both states therefore
    // share %1 to %3 and differ only in alpha.
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1, %2, %3, %4); border: none;"
                                         " border-radius: 7px; }"
                                         "QPushButton:pressed { background: rgba(%1, %2, %3, %5); }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alphaF())
                              .arg(fill.alphaF() * 2));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    const QFont font = TextStyle::font(TextStyle::callout);
    // The icons are one line of the callout font tall, so they match the path text.
    const int iconSize = QFontMetrics(font).height();
    auto symbol = [&](const QString& name) {
        auto* icon = new QLabel(button);
        icon->setPixmap(SymbolIcon::pixmap(name, iconSize, accent, devicePixelRatioF()));
        return icon;
    };
    row->addWidget(symbol(QStringLiteral("folder")));
    QLabel* path = label(QStringLiteral("~/.orvane/models"), font, button, accent);
    row->addWidget(path);
    row->addStretch(1);
    row->addWidget(symbol(QStringLiteral("arrow.up.right.square")));
    // One line of text plus the 8-pixel top and bottom margins of the inner layout.
    button->setMinimumHeight(QFontMetrics(font).height() + 16);
    connect(button, &QPushButton::clicked, this, [this] {
        // The file manager cannot show a folder that does not exist yet.
        try {
            // A failure to create the folders is ignored, and the folder is opened anyway.
            AppPaths::ensureDirectories();
        } catch (const DescribedError&) {
        }
        DesktopOpener::openFolder(AppPaths::modelsDirectory(), this);
    });
    column->addWidget(button);
    column->addWidget(label(QStringLiteral("Whisper and Marian are stored together here."),
                            TextStyle::font(TextStyle::caption2), block, SystemColor::tertiary(palette())));
    return block;
}

QWidget* AboutSheet::makeButtonRow(AppUpdater& updater)
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* update = new QPushButton(QStringLiteral("Update"), bar);
    // Update follows the updater's availability live, not just when the dialog opens.
    update->setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, update, &QPushButton::setEnabled);
    connect(update, &QPushButton::clicked, &updater, &AppUpdater::checkForUpdates);

    auto* dictionary = new QPushButton(QStringLiteral("Dictionary"), bar);
    dictionary->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    dictionary->setToolTip(QStringLiteral("Edit the replacement dictionary"));
    // Without an editor to show (a window built without one) the button has nothing to do.
    dictionary->setEnabled(bool(makeDictionarySheet_));
    // The button only raises the flag. showDictionary, connected to the flag's change, builds the
    // sheet.
    connect(dictionary, &QPushButton::clicked, this, [this] { ui_.setShowDictionary(true); });

    auto* support = new QPushButton(QStringLiteral("Support"), bar);
    support->setToolTip(QStringLiteral("Open the support page on ")
                        + QString::fromLatin1(SupportLinks::siteName));
    connect(support, &QPushButton::clicked, this,
            [this] { DesktopOpener::openAddress(SupportLinks::donate(), this); });

    auto* licences = new QPushButton(QStringLiteral("Licences"), bar);
    connect(licences, &QPushButton::clicked, this, [this] { ui_.setShowLicenses(true); });

    auto* close = new QPushButton(QStringLiteral("Close"), bar);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Auto-default is off for every button, so Enter presses only Close, the one default.
    for (QPushButton* button : {update, dictionary, support, licences, close}) button->setAutoDefault(false);
    close->setDefault(true);
    row->addWidget(update);
    row->addWidget(dictionary);
    row->addStretch(1);
    row->addWidget(support);
    row->addWidget(licences);
    row->addWidget(close);
    return bar;
}

void AboutSheet::setFontScale(double scale)
{
    fontScale_ = scale;
    // The buttons are disabled at the limits of the scale.
    decrease_->setEnabled(FontScale::canDecrease(scale));
    increase_->setEnabled(FontScale::canIncrease(scale));
}

void AboutSheet::showLicenses(bool show)
{
    // A false flag closes the sheet, if one is held.
    if (!show) {
        if (licenses_) licenses_->close();
        return;
    }
    // Each true flag builds a fresh sheet that deletes itself on close. finished resets the flag
    // to false, so the next press emits a change again.
    licenses_ = new LicensesSheet(this);
    licenses_->setAttribute(Qt::WA_DeleteOnClose);
    connect(licenses_, &QDialog::finished, this, [this] { ui_.setShowLicenses(false); });
    licenses_->open();
}

void AboutSheet::showDictionary(bool show)
{
    if (!show) {
        if (dictionary_) dictionary_->close();
        return;
    }
    // The factory receives this dialog as the parent, and the sheet is then made window-modal over
    // it.
    dictionary_ = makeDictionarySheet_(this);
    dictionary_->setWindowModality(Qt::WindowModal);
    dictionary_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dictionary_, &QDialog::finished, this, [this] { ui_.setShowDictionary(false); });
    dictionary_->open();
}
