#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>

#include <optional>

class AppModel;
class QActionGroup;
class QLabel;
class QMenu;
class QSettings;
class QTimer;
class QToolButton;

// Captions over whatever the user is watching: a frameless window that asks to stay above the
// others, dark and translucent, with the newest segments in large type (then the words still
// being spoken) and their translation below; what does not fit loses its oldest lines, and the
// text clears after a stretch without new words. Dragged anywhere to move, resized from its
// edges and corner; its place, size, text size and options (opacity, clicks passing through,
// task bar, when to clear) are kept in the settings; the options menu opens on a right click
// and from the main window's View menu, the way back once clicks pass through. Escape or its
// close button hides it. Where the platform lets the compositor ignore the stay-on-top request
// (Wayland), the first showing and the options menu say so.
class CaptionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultTextSize = 28;
    static constexpr int minimumTextSize = 16;
    static constexpr int maximumTextSize = 64;
    static constexpr int textSizeStep = 4;
    // Milliseconds without new words before the text clears; 0 keeps it.
    static constexpr int defaultClearAfter = 8000;

    CaptionWindow(AppModel& model, QSettings& settings,
                  const QString& platformName = QGuiApplication::platformName(),
                  QWidget* parent = nullptr);

    // In points; held within the limits and stored.
    int textSize() const { return textSize_; }
    void setTextSize(int points);

    QLabel* textLabel() const { return text_; }
    QLabel* translationLabel() const { return translation_; }
    QLabel* noteLabel() const { return note_; }
    QToolButton* smallerButton() const { return smaller_; }
    QToolButton* largerButton() const { return larger_; }
    QToolButton* closeButton() const { return close_; }
    QMenu* optionsMenu() const { return options_; }

    // Window opacity, from 0.3 to 1; stored.
    void setCaptionOpacity(double opacity);
    void setClicksPassThrough(bool passes);
    bool clicksPassThrough() const;
    void setKeptOutOfTaskBar(bool kept);
    void setClearAfter(int milliseconds);
    int clearAfter() const { return clearAfter_; }
    // Whether the text cleared after the last words (the label shows nothing).
    bool isCleared() const { return cleared_; }

signals:
    void visibilityChanged(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void fitText();
    void buildOptionsMenu();
    // Window flags change only while hidden: the window comes back where it was.
    void changeFlag(Qt::WindowType flag, bool on);
    void applyTextSize();
    void storeGeometry();
    // The window edges a point lies on, where a press resizes instead of moving.
    Qt::Edges edgesAt(QPoint point) const;

    AppModel& model_;
    QSettings& settings_;
    bool ignoresStayOnTop_;
    bool noteShown_ = false;
    int textSize_ = defaultTextSize;
    // Where the pointer grabbed the window, while it is dragged without the window manager.
    std::optional<QPoint> dragOffset_;
    QLabel* note_;
    QLabel* text_;
    QLabel* translation_;
    QToolButton* smaller_;
    QToolButton* larger_;
    QToolButton* close_;
    QMenu* options_;
    QTimer* clearTimer_;
    int clearAfter_ = defaultClearAfter;
    bool cleared_ = false;
    // The caption as the model gives it, before fitting.
    QString caption_;
    // The part of caption_ still being spoken, shown in its own style.
    QString provisional_;
    // The lines on show when the text cleared: they do not come back with the next words.
    QStringList clearedLines_;
};
