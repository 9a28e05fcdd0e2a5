#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>

#include <optional>

class AppModel;
class QLabel;
class QSettings;
class QToolButton;

// Captions over whatever the user is watching: a frameless window that asks to stay above the
// others, dark and translucent, with the newest segments in large type and their translation
// below. Dragged anywhere to move, resized from its edges and corner; its place, size and text
// size are kept in the settings. Escape or its close button hides it. Where the platform lets the
// compositor ignore the stay-on-top request (Wayland), the first showing says so.
class CaptionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultTextSize = 28;
    static constexpr int minimumTextSize = 16;
    static constexpr int maximumTextSize = 64;
    static constexpr int textSizeStep = 4;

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

private:
    void refresh();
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
};
