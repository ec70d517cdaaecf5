#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include "RecorderUI/WrappingLabel.h"

namespace {

void breakLines(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Keeps a path ("/dev/snd/pcmC0D0c") whole: a word joiner after each slash
// inside a word, where the wrap would otherwise break.
constexpr QChar kWordJoiner(0x2060);

QString joinedAtSlashes(QString text)
{
    for (qsizetype i = text.size() - 2; i >= 0; --i)
        if (text[i] == u'/' && !text[i + 1].isSpace())
            text.insert(i + 1, kWordJoiner);
    return text;
}

QString lineText(const QTextLayout& layout, int index)
{
    const QTextLine line = layout.lineAt(index);
    return layout.text().mid(line.textStart(), line.textLength()).remove(kWordJoiner).trimmed();
}

// More than one line, and the last holds a single word.
bool endsWithLoneWord(const QTextLayout& layout)
{
    if (layout.lineCount() < 2)
        return false;
    const QString last = lineText(layout, layout.lineCount() - 1);
    return !last.isEmpty() && !last.contains(QChar::Space);
}

} // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    layout.setText(joinedAtSlashes(text()));
    layout.setFont(font());
    breakLines(layout, width);
    // Narrower lines until the line before the last gives up its last word:
    // just under that line's own width it no longer fits there. Each step
    // moves at least one word down; the search stops where the lines would
    // get much narrower than the label, which keeps the plain wrap.
    qreal narrower = width;
    for (int step = 0; step < 8 && endsWithLoneWord(layout); ++step) {
        narrower = layout.lineAt(layout.lineCount() - 2).naturalTextWidth() - 0.5;
        if (narrower < width * 0.6)
            break;
        breakLines(layout, narrower);
    }
    if (endsWithLoneWord(layout))
        breakLines(layout, width);
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    return height;
}

QStringList WrappingLabel::lines(int width) const
{
    QTextLayout layout;
    layOut(layout, std::max(width, 1));
    QStringList result;
    for (int i = 0; i < layout.lineCount(); ++i)
        result.append(lineText(layout, i));
    return result;
}

QStringList WrappingLabel::shownLines() const
{
    return lines(contentsRect().width());
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    const qreal height = layOut(layout, std::max(width - margins.left() - margins.right(), 1));
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text on one line; a layout that offers less gets more lines.
    const QMargins margins = contentsMargins();
    const int width
        = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + margins.left() + margins.right();
    return { width, heightForWidth(width) };
}

QSize WrappingLabel::minimumSizeHint() const
{
    // The longest word, which never breaks.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString& word : text().split(QChar::Space, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(widest)) + margins.left() + margins.right();
    return { width, heightForWidth(width) };
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    QTextLayout layout;
    const qreal height = layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal top = area.top();
    if (align & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        top += area.height() - height;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal left = area.left();
        if (align & Qt::AlignHCenter)
            left += (area.width() - line.naturalTextWidth()) / 2;
        else if (align & Qt::AlignRight)
            left += area.width() - line.naturalTextWidth();
        line.draw(&painter, QPointF(left, top));
    }
}
