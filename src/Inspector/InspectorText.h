// One line of inspector text in a font and one of the hierarchical label
// colours, looked up at paint time so that it follows the appearance.
#pragma once

#include <QWidget>

class InspectorText : public QWidget {
    Q_OBJECT
public:
    // `level`: 1 primary, 2 secondary, 3 tertiary, 4 quaternary; kErrorLevel
    // for a failure's text.
    static constexpr int kErrorLevel = 0;
    InspectorText(const QString& text, const QFont& font, int level, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setLevel(int level);
    // Lays `owner` out as one row: a caption (11 points, `level`) at the
    // leading end, a flexible space, then `trailing`. Returns the caption.
    static InspectorText* captionRow(QWidget* owner, QWidget* trailing, int level = 2);

    // Text longer than the width is cut with an ellipsis instead of wrapping.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_level;
};
