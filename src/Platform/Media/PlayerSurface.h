// Where a player's picture is shown: the newest presented frame as an image,
// with the item time it shows. A preview view keeps a pointer to the surface,
// paints currentFrame() and repaints on frameChanged(). The surface stays
// bound to its player across item changes; detach() unbinds it (the preview
// then keeps the last frame until it drops the surface).
//
// Main thread only.
#pragma once

#include <QImage>
#include <QObject>

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"

class Player;

class PlayerSurface : public QObject {
    Q_OBJECT
public:
    // Attaches itself to `player`, which must outlive the surface or be
    // detached first.
    explicit PlayerSurface(Player* player, QObject* parent = nullptr);
    ~PlayerSurface() override;

    Player* player() const { return m_player; }
    void detach();

    // The newest frame (B,G,R,A premultiplied; shares the player's pixels),
    // null before the first one.
    const QImage& currentFrame() const { return m_frame; }
    MediaTime frameTime() const { return m_frameTime; }
    qint64 presentedFrameCount() const { return m_presented; }

    // The size in pixels the view shows the picture at, when the view
    // knows it; empty (the default) when it does not. A scrub's passing
    // pictures are drawn at about this size rather than the item's render
    // size, where that is smaller; the picture a scrub stops at is drawn
    // at the render size whatever this says.
    void setShownSize(const QSize& pixels) { m_shownSize = pixels; }
    QSize shownSize() const { return m_shownSize; }

    // Called by the player on the main thread.
    void present(const PixelBuffer& frame, const MediaTime& itemTime);

signals:
    // A new frame is current; `itemTime` is the item time it shows.
    void frameChanged(const MediaTime& itemTime);

private:
    Player* m_player;
    QImage m_frame;
    MediaTime m_frameTime;
    qint64 m_presented = 0;
    QSize m_shownSize;
};
