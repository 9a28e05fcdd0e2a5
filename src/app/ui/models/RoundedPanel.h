#pragma once

#include <QWidget>

#include <optional>

// A container drawn as a rounded rectangle filled with a faint tint of the text or accent
// colour, optionally outlined. Tints follow the palette, so light and dark themes both work.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    enum class Tint { primary, accent };
    struct Paint {
        Tint tint;
        double opacity;
        bool operator==(const Paint&) const = default;
    };

    explicit RoundedPanel(double radius, QWidget* parent = nullptr);

    void setFill(Paint fill);
    // One pixel wide; none draws no outline.
    void setOutline(std::optional<Paint> outline);
    Paint fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color(Paint paint) const;

    double radius_;
    Paint fill_{Tint::primary, 0.035};
    std::optional<Paint> outline_;
};
