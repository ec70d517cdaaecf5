#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerSurface.h"

PlayerSurface::PlayerSurface(Player* player, QObject* parent)
    : QObject(parent)
    , m_player(player)
{
    if (m_player)
        m_player->attachSurface(this);
}

PlayerSurface::~PlayerSurface()
{
    detach();
}

void PlayerSurface::detach()
{
    if (!m_player)
        return;
    Player* player = m_player;
    m_player = nullptr;
    player->detachSurface(this);
}

void PlayerSurface::present(const PixelBuffer& frame, const MediaTime& itemTime)
{
    if (frame.isNull())
        return;
    // The image borrows the player's pixels and keeps the buffer alive for as
    // long as any copy of the image lives.
    auto* keep = new PixelBuffer(frame);
    m_frame = QImage(
        keep->data(), keep->width(), keep->height(), keep->bytesPerRow(), QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<PixelBuffer*>(info); }, keep);
    m_frameTime = itemTime;
    ++m_presented;
    emit frameChanged(itemTime);
}
