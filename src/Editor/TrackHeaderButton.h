// The borderless buttons of a track header whose label is their whole look:
// the expand chevron (a plain symbol) and the badges (mute "M", the camera's
// eye, the volume speaker): a 20-pt rounded square, red or blue while on,
// gray while off.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

class TrackHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { plainSymbol, badge };
    TrackHeaderButton(Style style, QWidget* parent = nullptr);

    // A system symbol as the label (or `text` when the symbol is empty).
    void setLabel(const QString& symbol, const QString& text = {});
    // The badge's on state and its colour while on ("systemRed", "systemBlue").
    void setOn(bool on, const char* onColor = "systemRed");
    bool isOn() const { return m_on; }
    const QString& symbolName() const { return m_symbol; }
    const QString& labelText() const { return m_text; }
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    QString m_symbol;
    QString m_text;
    bool m_on = false;
    const char* m_onColor = "systemRed";
    int m_points = 10;
};
