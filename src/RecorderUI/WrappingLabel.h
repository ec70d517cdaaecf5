// A plain-text label whose words wrap at its width without leaving the last
// word of its text alone on the last line ("...read from the X" / "server"):
// where the plain wrap would, the lines are laid out a little narrower, so
// the line before hands its last word down. The text is shown exactly as
// given; only where the lines break changes. Lines break at spaces, not
// inside a path. Lines line up by the label's horizontal alignment within
// its whole width.
#pragma once

#include <QLabel>
#include <QStringList>

class QTextLayout;

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The lines as they are shown at `width` (of the contents), each without
    // the space it broke at.
    QStringList lines(int width) const;
    // The lines as shown now.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in `layout` for a contents width of `width`; returns
    // the height of the lines.
    qreal layOut(QTextLayout& layout, qreal width) const;
};
