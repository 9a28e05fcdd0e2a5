/*
 * Shows the single row of controls that suits the model's phase, as pages of a stacked widget,
 * with a level meter below. row() chooses the page by priority: an audio file run first, then
 * active, finishing, starting and idle. refresh runs once here and on every model change,
 * switching the page, turning the pause button into Resume while paused, rewording the finishing
 * message for translation, and showing the meter only while listening. Each page must sit at its
 * Row's index, since currentRow casts the stack's current index straight back to a Row.
 */
#include "app/ui/content/ControlPanel.h"

#include "app/session/AppModel.h"
#include "app/ui/content/FileProgressRow.h"
#include "app/ui/content/ListenControl.h"
#include "app/ui/content/StatusIndicator.h"
#include "app/ui/controls/Spinner.h"
#include "app/ui/widgets/ControlButton.h"
#include "app/ui/widgets/LevelMeter.h"
#include "app/ui/widgets/ScaledFont.h"
#include "app/ui/widgets/SymbolIcon.h"
#include "app/ui/widgets/SystemColor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The row area never shrinks below this height, whichever page is on show.
constexpr int rowHeight = 52;

// The stacked pages are indexed by Row.
int index(ControlPanel::Row row)
{
    // Relies on each Row value being the position of its page in the stack.
    return static_cast<int>(row);
}

} // namespace

ControlPanel::ControlPanel(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , rows_(new QStackedWidget(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    fileRow_ = new FileProgressRow(model_, rows_);
    finishing_ = new QLabel(this);
    starting_ = new QLabel(QStringLiteral("Starting\u2026"), this);
    // Each page goes in at the index of its Row, which is what lets refresh and currentRow convert
    // between the two.
    rows_->insertWidget(index(Row::audioFile), fileRow_);
    rows_->insertWidget(index(Row::active), makeActiveRow());
    rows_->insertWidget(index(Row::finishing), makeBusyRow(finishing_));
    rows_->insertWidget(index(Row::starting), makeBusyRow(starting_));
    rows_->insertWidget(index(Row::idle), makeIdleRow());
    rows_->setMinimumHeight(rowHeight);
    column->addWidget(rows_);

    meter_ = new LevelMeter(this);
    meter_->setFixedSize(260, 5);
    // Showing the meter must not move the panes below.
    QSizePolicy keep = meter_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    meter_->setSizePolicy(keep);
    column->addWidget(meter_, 0, Qt::AlignLeft);

    connect(&model_, &AppModel::changed, this, &ControlPanel::refresh);
    refresh();
}

ControlPanel::Row ControlPanel::row(const AppModel& model)
{
    // A file run is checked first, so its row wins even if the model also reports active.
    if (model.isTranscribingAudioFile()) return Row::audioFile;
    if (model.isActive()) return Row::active;
    if (model.phase() == AppModel::Phase::finishing) return Row::finishing;
    if (model.isStarting()) return Row::starting;
    return Row::idle;
}

ControlPanel::Row ControlPanel::currentRow() const
{
    // Valid only while the pages sit at their Row indices, as set up in the constructor.
    return static_cast<Row>(rows_->currentIndex());
}

QWidget* ControlPanel::makeIdleRow()
{
    auto* page = new QWidget(rows_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(5, 0, 10, 0);
    row->setSpacing(12);
    listen_ = new ListenControl(model_, page);
    row->addWidget(listen_);
    row->addSpacing(8);
    idleStatus_ = new StatusIndicator(model_, page);
    row->addWidget(idleStatus_, 1);
    row->addSpacing(8);
    transcribeFile_ = new QToolButton(page);
    transcribeFile_->setObjectName(QStringLiteral("transcribeFile"));
    transcribeFile_->setText(QStringLiteral("Transcribe File\u2026"));
    transcribeFile_->setIcon(SymbolIcon::tinted(QStringLiteral("doc.text.magnifyingglass"),
                                                SystemColor::primary(palette())));
    transcribeFile_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    transcribeFile_->setToolTip(QStringLiteral(
        "Transcribe a WAV, MP3, M4A, AAC, AIFF, CAF or FLAC file instead of listening live"));
    ScaledFont::apply(transcribeFile_, 13);
    row->addWidget(transcribeFile_);
    connect(transcribeFile_, &QToolButton::clicked, this, &ControlPanel::transcribeFileClicked);
    return page;
}

QWidget* ControlPanel::makeActiveRow()
{
    auto* page = new QWidget(rows_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    pause_ = new ControlButton(QStringLiteral("Pause"), QStringLiteral("pause.fill"),
                               SystemColor::orange(), page);
    pause_->setObjectName(QStringLiteral("pauseButton"));
    stop_ = new ControlButton(QStringLiteral("Stop"), QStringLiteral("stop.fill"),
                              SystemColor::red(), page);
    stop_->setObjectName(QStringLiteral("stopButton"));
    row->addWidget(pause_);
    row->addWidget(stop_);
    row->addSpacing(12);
    activeStatus_ = new StatusIndicator(model_, page);
    // The status keeps its room before the buttons give up theirs.
    activeStatus_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    row->addWidget(activeStatus_, 1);
    // One handler serves the button and its shortcut: it resumes listening while paused and pauses
    // otherwise.
    const auto pauseOrResume = [this] {
        if (model_.phase() == AppModel::Phase::paused) model_.listen();
        else model_.pause();
    };
    connect(pause_, &QAbstractButton::clicked, &model_, pauseOrResume);
    connect(stop_, &QAbstractButton::clicked, &model_, [this] { model_.stop(); });
    // Actions of the row rather than button shortcuts: they act at once (a button's shortcut
    // animates a click first) and, like the buttons, only while the row is on screen.
    auto* pauseKey = new QAction(page);
    pauseKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(pauseKey, &QAction::triggered, &model_, pauseOrResume);
    auto* stopKey = new QAction(page);
    stopKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    connect(stopKey, &QAction::triggered, &model_, [this] { model_.stop(); });
    page->addActions({pauseKey, stopKey});
    return page;
}

QWidget* ControlPanel::makeBusyRow(QLabel* label)
{
    auto* page = new QWidget(rows_);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(5, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Spinner(page));
    // The label was created with the panel as parent and moves onto the page here, so refresh can
    // change its text later.
    label->setParent(page);
    ScaledFont::apply(label, 17, QFont::Medium);
    row->addWidget(label, 1);
    return page;
}

void ControlPanel::refresh()
{
    rows_->setCurrentIndex(index(row(model_)));
    const bool paused = model_.phase() == AppModel::Phase::paused;
    // The same button pauses and resumes, so its title and symbol follow the phase.
    pause_->setTitle(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause_->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    // The finishing message mentions translation only when a translation target is set.
    finishing_->setText(model_.translationTarget() == TranslationTarget::off
                            ? QStringLiteral("Finishing transcription\u2026")
                            : QStringLiteral("Finishing transcription and translation\u2026"));
    const bool listening = model_.phase() == AppModel::Phase::listening;
    meter_->setVisible(listening);
    // The level is read only while listening; the hidden meter keeps its last value.
    if (listening) meter_->setValue(model_.inputLevel());
}
