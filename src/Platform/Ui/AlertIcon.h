// The icon every alert of ours shows: the application's window icon, with a
// caution badge at its lower right for a warning. (Qt's own message-box icons
// are drawings from another era wherever the desktop hands it no icon theme.)
// Main thread.
#pragma once

#include <QPixmap>

#include "Platform/Ui/DialogPresenter.h"

QPixmap alertIcon(AlertRequest::Style style, qreal devicePixelRatio);
