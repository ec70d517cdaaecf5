/*
 * Fills the set of picker functions with closures over the user's asset catalogs. Nothing is built
 * here: a page calls a closure with its callback and parent, and only then is the widget made from
 * the matching catalog.
 */
#include "Assets/UserAssets.h"
#include "Inspector/ImagePickerSection.h"
#include "Inspector/InspectorPagePickers.h"
#include "Inspector/PackPicker.h"

InspectorPagePickers InspectorPagePickers::forAssets(UserAssets& assets, const DesktopPicture* desktopPicture)
{
    InspectorPagePickers pickers;
    // The closures hold this plain pointer, and copies of the pickers share it, so none may be
    // called once `assets` is gone.
    UserAssets* catalogs = &assets;
    pickers.clickSoundPack = [catalogs](PackChosen onChanged, QWidget* parent) -> QWidget* {
        return makeClickSoundPackPicker(catalogs->clickSoundPacks(), std::move(onChanged), parent);
    };
    pickers.soundPack = [catalogs](PackChosen onChanged, QWidget* parent) -> QWidget* {
        return makeSoundPackPicker(catalogs->soundPacks(), std::move(onChanged), parent);
    };
    pickers.cursorPack = [catalogs](std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return makeCursorPackPicker(catalogs->cursorPacks(), std::move(onChanged), parent);
    };
    pickers.backgroundImage
        = [catalogs, desktopPicture](Binding<ScreenStyling> styling, std::optional<QSizeF> recordedScreenSize,
              std::function<void()> onApply, QWidget* parent) -> QWidget* {
        return new ImagePickerSection(std::move(styling), recordedScreenSize, std::move(onApply),
            ImagePickerSection::Services::system(catalogs->backgrounds(), desktopPicture), parent);
    };
    pickers.refreshBackgroundImage = [](QWidget* picker) {
        // A null pointer or a widget of another class fails the cast and is left untouched.
        if (auto* section = qobject_cast<ImagePickerSection*>(picker))
            section->refresh();
    };
    // Asks the catalog at each call, so a later change of pack is seen.
    pickers.activeSoundPackId = [catalogs] { return catalogs->soundPacks().activePackId(); };
    return pickers;
}
