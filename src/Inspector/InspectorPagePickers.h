// The catalog pickers the tab pages place in their picker rows (click-sound,
// keystroke-sound and cursor packs, the background image), and the active
// keystroke-sound pack the keystrokes page hands on when sounds are switched
// on. The editor passes them in the panel's inputs; without them a picker row
// is an empty, named slot and no pack is active.
#pragma once

#include <functional>
#include <optional>

#include <QSizeF>
#include <QtGlobal>

#include "Inspector/Binding.h"
#include "Model/ScreenStyling.h"

class DesktopPicture;
class UserAssets;
class QWidget;

struct InspectorPagePickers {
    using PackChosen = std::function<void(std::optional<qint64>)>;

    std::function<QWidget*(PackChosen onChanged, QWidget* parent)> clickSoundPack;
    std::function<QWidget*(PackChosen onChanged, QWidget* parent)> soundPack;
    std::function<QWidget*(std::function<void()> onChanged, QWidget* parent)> cursorPack;
    // The image picker of the canvas page's "Image" fill; it writes the
    // styling's image fields and then calls onApply.
    std::function<QWidget*(Binding<ScreenStyling> styling, std::optional<QSizeF> recordedScreenSize,
        std::function<void()> onApply, QWidget* parent)>
        backgroundImage;
    // Re-reads the styling of a picker made by backgroundImage.
    std::function<void(QWidget* picker)> refreshBackgroundImage;
    // The keystroke-sound pack chosen now (none: the built-in sounds).
    std::function<std::optional<qint64>()> activeSoundPackId;

    // Pickers over `assets`' catalogs and `desktopPicture` (which must
    // outlive them) and the system's image picker services.
    static InspectorPagePickers forAssets(UserAssets& assets, const DesktopPicture* desktopPicture);
};
