// The pack pickers of the inspector: cursor packs, keystroke-sound packs and
// click-sound packs, each a title over a grid of tiles, the no-pack tile
// first. A picker keeps no choice of its own: the ring shows the catalog's
// active pack, the spinner its activating pack; a tap hands the choice to the
// catalog and, once the catalog is done, reports it through onChanged.
//
// The latest tap wins: a tap whose activation ends after a later tap reports
// nothing. The sound and click pickers report the catalog's resulting active
// pack (so a click pack that failed to download is never recorded).
//
// Mouse and keyboard: every tile is a button (Tab to it, Space to pick).
// Threads: main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AdaptiveGridLayout;
class ClickSoundPackCatalog;
class CursorPackCatalog;
class PackCatalog;
class QLabel;
class SoundPackCatalog;

// One tile: a 48 pt icon box (a symbol on gray, an image, or a flat gray box),
// a 2 pt accent ring when selected, a spinner while busy, and a caption.
class PackTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit PackTile(QWidget* parent = nullptr);

    // The picture area: `size` inside a 2 pt ring, corners `innerRadius`
    // (the picture) and `outerRadius` (the ring); `fill` crops the image to
    // the area, else it is fitted in. The pack pickers' 48 x 48 box is the default.
    void setBox(QSize size, qreal innerRadius, qreal outerRadius, bool fill);
    void setGrayOpacity(qreal opacity);
    void setSymbol(const QString& name);
    void setImage(const QImage& image); // null: the flat gray box
    void setCaption(const QString& caption, int width); // width 0: natural
    void setSelected(bool selected);
    void setBusy(bool busy);
    bool isSelected() const { return m_selected; }
    bool isBusy() const { return m_busy; }
    // The caption as drawn: at most two lines, the second cut with an ellipsis.
    QStringList captionLines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QRectF outerRect() const;

    QSize m_boxSize { 48, 48 };
    qreal m_innerRadius = 6;
    qreal m_outerRadius = 8;
    bool m_fill = false;
    qreal m_grayOpacity = 0.15;
    QString m_symbol;
    QImage m_image;
    QString m_caption;
    int m_captionWidth = 0;
    bool m_selected = false;
    bool m_busy = false;
    int m_spinTimer = 0;
    int m_spinStep = 0;
};

class PackPicker : public QWidget {
    Q_OBJECT
public:
    // What a picker needs of its catalog, by pack id.
    struct Source {
        PackCatalog* catalog = nullptr;
        std::function<std::vector<std::pair<qint64, QString>>()> packs; // id and name, in list order
        std::function<QImage(qint64)> preview; // empty: `packSymbol` on every pack
        std::function<QCoro::Task<>(qint64)> activate;
        std::function<void()> choseNoPack; // sets no active pack
    };
    struct Look {
        QString title;
        QString noPackSymbol;
        QString noPackCaption;
        QString packSymbol;
    };

    PackPicker(
        Source source, Look look, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent = nullptr);

    // The tiles, the no-pack tile first.
    QList<PackTile*> tiles() const { return m_tiles; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refresh();
    QCoro::Task<> pick(qint64 id);
    void pickNoPack();

    Source m_source;
    Look m_look;
    std::function<void(std::optional<qint64>)> m_onChanged;
    QLabel* m_title = nullptr;
    AdaptiveGridLayout* m_grid = nullptr;
    QList<PackTile*> m_tiles;
    std::vector<qint64> m_ids; // of m_tiles after the first
    quint64 m_taps = 0;
};

// The three pickers. The cursor picker reports without an id.
PackPicker* makeCursorPackPicker(
    CursorPackCatalog& catalog, std::function<void()> onChanged, QWidget* parent = nullptr);
PackPicker* makeSoundPackPicker(
    SoundPackCatalog& catalog, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent = nullptr);
PackPicker* makeClickSoundPackPicker(
    ClickSoundPackCatalog& catalog, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent = nullptr);
