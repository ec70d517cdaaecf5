#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Inspector/ImagePickerSection.h"
#include "Inspector/InspectorPagePickers.h"
#include "Inspector/PackPicker.h"

InspectorPagePickers InspectorPagePickers::standard()
{
    InspectorPagePickers pickers;
    pickers.clickSoundPack = [](PackChosen onChanged, QWidget* parent) -> QWidget* {
        return makeClickSoundPackPicker(ClickSoundPackCatalog::shared(), std::move(onChanged), parent);
    };
    pickers.soundPack = [](PackChosen onChanged, QWidget* parent) -> QWidget* {
        return makeSoundPackPicker(SoundPackCatalog::shared(), std::move(onChanged), parent);
    };
    pickers.cursorPack = [](std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return makeCursorPackPicker(CursorPackCatalog::shared(), std::move(onChanged), parent);
    };
    pickers.backgroundImage = [](Binding<ScreenStyling> styling, std::optional<QSizeF> recordedScreenSize,
                                  std::function<void()> onApply, QWidget* parent) -> QWidget* {
        return new ImagePickerSection(std::move(styling), recordedScreenSize, std::move(onApply),
            ImagePickerSection::Services::standard(), parent);
    };
    pickers.refreshBackgroundImage = [](QWidget* picker) {
        if (auto* section = qobject_cast<ImagePickerSection*>(picker))
            section->refresh();
    };
    pickers.activeSoundPackId = [] { return SoundPackCatalog::shared().activePackId(); };
    return pickers;
}
