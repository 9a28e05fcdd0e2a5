/*
 * Builds the window's top bar, with the app mark, name and subtitle on the left and two capsule
 * buttons on the right. One button is for the spoken language and one for the speech model, and
 * each ends in a chevron. Clicks are only re-emitted as signals, so the bar opens nothing itself.
 * refresh runs on every model change. It disables both buttons while the model is active, updates
 * the titles, and recolours the engine dot from the active engine's state.
 */
#include "app/ui/content/HeaderBar.h"

#include "app/session/AppModel.h"
#include "app/ui/controls/CapsuleButton.h"
#include "app/ui/controls/Foreground.h"
#include "app/ui/controls/StatusDot.h"
#include "app/ui/controls/SymbolLabel.h"
#include "app/ui/widgets/SystemColor.h"
#include "app/ui/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Each call makes a new label, because each capsule needs its own chevron widget.
SymbolLabel* chevron(QWidget* parent)
{
    return new SymbolLabel(QStringLiteral("chevron.down"), 9,
                           SystemColor::secondary(parent->palette()), parent);
}

} // namespace

HeaderBar::HeaderBar(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , languageButton_(new CapsuleButton(10, 6, 6, this))
    , languageTitle_(new QLabel(this))
    , modelButton_(new CapsuleButton(10, 6, 6, this))
    , engineDot_(new StatusDot(this))
    , engineTitle_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    // One extra pixel at the bottom for the divider.
    row->setContentsMargins(18, 12, 18, 13);
    row->setSpacing(10);
    row->addWidget(new SymbolLabel(QStringLiteral("waveform.circle.fill"), 26,
                                   SystemColor::accent(palette()), this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Orvane"), this);
    title->setFont(TextStyle::font(TextStyle::headline));
    auto* subtitle = new QLabel(QStringLiteral("System audio to text, on this computer"), this);
    subtitle->setFont(TextStyle::font(TextStyle::caption));
    Foreground::set(subtitle, SystemColor::secondary(palette()));
    names->addWidget(title);
    names->addWidget(subtitle);
    row->addLayout(names);
    row->addStretch(1);

    // The tooltip is chosen once here from the services and is not revisited in refresh.
    languageButton_->setObjectName(QStringLiteral("languageButton"));
    // The second sentence is about an engine only some systems have.
    languageButton_->setToolTip(
        model_.services().appleSpeechSupported
            ? QStringLiteral("Spoken language. Apple Speech needs an explicit choice.")
            : QStringLiteral("Spoken language"));
    languageButton_->addPart(
        new SymbolLabel(QStringLiteral("globe"), 14, SystemColor::primary(palette()), this));
    languageTitle_->setFont(TextStyle::font(TextStyle::callout));
    languageButton_->addPart(languageTitle_);
    languageButton_->addPart(chevron(this));
    row->addWidget(languageButton_);

    modelButton_->setObjectName(QStringLiteral("modelButton"));
    // The dot's glow room is not wanted here: the capsule's padding is enough.
    engineDot_->setFixedSize(7, 7);
    modelButton_->addPart(engineDot_);
    engineTitle_->setFont(TextStyle::font(TextStyle::callout));
    modelButton_->addPart(engineTitle_);
    modelButton_->addPart(chevron(this));
    row->addWidget(modelButton_);

    connect(languageButton_, &QAbstractButton::clicked, this, &HeaderBar::languageButtonClicked);
    connect(modelButton_, &QAbstractButton::clicked, this, &HeaderBar::modelButtonClicked);
    connect(&model_, &AppModel::changed, this, &HeaderBar::refresh);
    refresh();
}

// Installing and loading map to orange, and failed maps to red. Not-installed uses half-opacity
// secondary, installed uses half-opacity green, and ready uses full green. The ready case breaks
// to the final return, so any other value also ends up green.
QColor HeaderBar::engineStateColor(const ModelState& state, const QPalette& palette)
{
    switch (state.kind) {
    case ModelState::installing:
    case ModelState::loading: return SystemColor::orange();
    case ModelState::failed: return SystemColor::red();
    case ModelState::notInstalled:
        return SystemColor::withOpacity(SystemColor::secondary(palette), 0.5);
    case ModelState::installed: return SystemColor::withOpacity(SystemColor::green(), 0.5);
    case ModelState::ready: break;
    }
    return SystemColor::green();
}

void HeaderBar::refresh()
{
    const bool active = model_.isActive();
    languageButton_->setEnabled(!active);
    modelButton_->setEnabled(!active);
    const QString language = model_.language().menuTitle();
    const QString engine = model_.activeEngine().shortName();
    // The texts and capsule geometry change only when a title actually differs. Because refresh
    // runs on every model change, this avoids relayout when nothing visible changed.
    if (language != languageTitle_->text() || engine != engineTitle_->text()) {
        languageTitle_->setText(language);
        engineTitle_->setText(engine);
        // The capsules' size hints depend on their title widths, so the layout is told to ask
        // again.
        languageButton_->updateGeometry();
        modelButton_->updateGeometry();
    }
    // The dot is recoloured on every refresh, whether or not a title changed.
    engineDot_->setColor(engineStateColor(model_.activeEngineState(), palette()));
}

void HeaderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The bottom-row divider fills the extra pixel of bottom margin set in the constructor.
    painter.fillRect(QRect(0, height() - 1, width(), 1), SystemColor::primary(palette(), 0.1));
}
