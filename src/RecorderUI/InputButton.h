// The recording bar's tile for the capture source and for each input
// (camera, microphone, system audio, keystrokes): a symbol above an optional
// short caption on a rounded tile whose look tells whether the input is on,
// whether the pointer is over it and whether a permission is missing. Each
// time the tile turns on or off its symbol bounces once; a new symbol
// cross-fades in.
//
// The tile shows the values its owner gives it and keeps only its bounce
// counter. The owner keeps the hover state (the tile reports pointer entry and
// exit through hoveredChanged and is given the flag back with setHovered) and
// decides what a tap does (tapped). The whole rectangle takes taps and hover.
// Main thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class InputButton : public QWidget {
    Q_OBJECT
public:
    // What the tile looks like in one state.
    struct Look {
        bool primaryForeground = true; // else secondary
        double contentOpacity = 1.0;
        double backgroundOpacity = 0.08; // of the primary colour
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(bool active, bool hovered);

    static constexpr double kHeight = 52;
    static constexpr double kMinContentWidth = 70;
    static constexpr double kMaxContentWidth = 120;
    static constexpr double kHorizontalPadding = 10;
    static constexpr double kCornerRadius = 10;

    InputButton(
        QString icon, std::optional<QString> label, bool active, bool needsPermission, QWidget* parent = nullptr);

    // A redraw of the owner with new values. A change of `active` (not the
    // first value) bounces the symbol; a change of `icon` cross-fades it.
    void setValues(const QString& icon, const std::optional<QString>& label, bool active, bool needsPermission);
    void setHovered(bool hovered);

    QString icon() const { return m_icon; }
    std::optional<QString> label() const { return m_label; }
    bool isActive() const { return m_active; }
    bool needsPermission() const { return m_needsPermission; }
    int64_t bounceValue() const { return m_bounceValue; }
    Look currentLook() const { return look(m_active, m_hovered); }
    // The background's opacity as painted now (follows hover over 0.15 s).
    double shownBackgroundOpacity() const { return m_backgroundOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

signals:
    void tapped();
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor primaryColor() const;
    QColor secondaryColor() const;
    QRectF captionRect(double contentWidth) const;
    void animateBackground();

    QString m_icon;
    QString m_previousIcon;
    std::optional<QString> m_label;
    bool m_active = false;
    bool m_hovered = false;
    bool m_needsPermission = false;
    bool m_pressed = false;
    int64_t m_bounceValue = 0;
    double m_backgroundOpacity = 0;
    double m_bounceProgress = 1.0; // 0...1 while bouncing
    double m_replaceProgress = 1.0; // 0...1 while the new symbol fades in
    QPointer<QVariantAnimation> m_backgroundAnimation;
    QPointer<QVariantAnimation> m_bounceAnimation;
    QPointer<QVariantAnimation> m_replaceAnimation;
};
