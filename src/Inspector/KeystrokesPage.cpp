/*
 * Fills the two groups of keystroke settings, typing sounds and the on-screen overlay, from the
 * panel's inputs. Each constructor adds its rows once with empty inputs; update then gives them
 * labels, bindings and callbacks and hides everything but the switch while the feature is off. An
 * edit writes its setting first, then reports the change and schedules another update, so that
 * rows depending on the new value are set up again. Callbacks call inputs() when they run instead
 * of relying on the values update saw.
 */
#include "Inspector/ColorPalette.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/KeystrokesPage.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PickerSlot.h"

using namespace InspectorPage;

namespace {
// A drag changes only the slider's own draft; the binding is written once, when the knob is let
// go.
constexpr auto kAtRelease = LabeledSlider::Writes::atRelease;
}

KeystrokeSoundControls::KeystrokeSoundControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("keystrokeSoundControls"), parent)
{
    m_switch = add(new InspectorToggle({}));
    m_volume = add(new LabeledSlider({}, kAtRelease));
    m_sensitivity = add(new LabeledSlider({}, kAtRelease));
    m_packs = add(new PickerSlot(QStringLiteral("SoundPackPicker")));
}

void KeystrokeSoundControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const bool on = in.keystrokeSoundsEnabled();
    // The order matters: the setting is written before the report, so whoever reacts reads the new
    // state. Switching on then also asks for a sound pack to be loaded; switching off skips that
    // step.
    m_switch->setInputs({ tr("Keystroke Sounds"), on, [this](bool value) {
                             write(inputs().keystrokeSoundsEnabled, value);
                             call(inputs().onKeystrokeSettingsChanged);
                             if (value && inputs().onLoadSoundPack) {
                                 // Stays empty when there is no pickers object, no lookup function
                                 // or no active pack. The load is requested even then, with the
                                 // empty value.
                                 std::optional<int> pack;
                                 if (inputs().pickers && inputs().pickers->activeSoundPackId)
                                     if (const auto id = inputs().pickers->activeSoundPackId())
                                         pack = int(*id);
                                 call(inputs().onLoadSoundPack, pack);
                             }
                             scheduleUpdate();
                         } });
    const auto settingsChanged = [this] {
        call(inputs().onKeystrokeSettingsChanged);
        scheduleUpdate();
    };
    // With an icon set, LabeledSlider hides its number, so the 0 decimals do not show. The icon is
    // worked out from the volume at this moment; the update scheduled by settingsChanged brings it
    // in line after an edit.
    m_volume->setInputs(slider(tr("Volume"), Bindings::widened(live(&InspectorPanelInputs::keystrokeVolume)), 0, 1,
        QString(), 0, settingsChanged, {}, volumeIcon(in.keystrokeVolume())));
    // One decimal is needed on a range of 0 to 1, as whole numbers would read 0 almost everywhere:
    // 0.46 shows as 0.5.
    m_sensitivity->setInputs(
        slider(tr("Velocity Sensitivity"), Bindings::widened(live(&InspectorPanelInputs::keystrokeVelocitySensitivity)),
            0, 1, QString(), 1, settingsChanged));
    if (on && in.pickers) {
        // Copied into the closure, so the builder does not depend on the local reference to the
        // inputs.
        const auto make = in.pickers->soundPack;
        m_packs->fill([this, make](QWidget* parent) -> QWidget* {
            // Without a factory the slot gets no widget.
            if (!make)
                return nullptr;
            // Choosing a pack writes no binding here: it reports the settings change, then
            // requests the load. An empty id is passed on as an empty pack.
            return make(
                [this](std::optional<qint64> id) {
                    call(inputs().onKeystrokeSettingsChanged);
                    call(inputs().onLoadSoundPack, id ? std::optional<int>(int(*id)) : std::nullopt);
                },
                parent);
        });
    }
    for (QWidget* row : std::initializer_list<QWidget*> { m_volume, m_sensitivity, m_packs })
        row->setVisible(on);
}

KeystrokeOverlayControls::KeystrokeOverlayControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("keystrokeOverlayControls"), parent)
{
    m_switch = add(new InspectorToggle({}));
    m_scale = add(new LabeledSlider({}, kAtRelease));
    m_layout = add(new LabeledPicker({}));
    m_align = add(new LabeledPicker({}));
    m_fontSize = add(new LabeledSlider({}, kAtRelease));
    m_corners = add(new LabeledSlider({}, kAtRelease));
    m_text = add(new ColorPalette({}));
    m_fill = add(new ColorPalette({}));
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// The same holds for fillPresets.
const std::vector<AnnotationColor>& KeystrokeOverlayControls::textPresets()
{
    static const std::vector<AnnotationColor> presets { { 1, 1, 1, 1 }, { 0, 0, 0, 1 }, { 1, 0.85, 0, 1 },
        { 0.2, 0.85, 0.3, 1 }, { 0.2, 0.5, 1, 1 }, { 1, 0.6, 0, 1 }, { 1, 0.2, 0.2, 1 } };
    return presets;
}

const std::vector<AnnotationColor>& KeystrokeOverlayControls::fillPresets()
{
    static const std::vector<AnnotationColor> presets { { 0, 0, 0, 0.65 }, { 0, 0, 0, 1 }, { 1, 1, 1, 0.8 },
        { 0.2, 0.2, 0.8, 0.7 }, { 0.8, 0.2, 0.2, 0.7 }, { 0.1, 0.6, 0.2, 0.7 } };
    return presets;
}

// The common end of every overlay edit. Callers write the new value first, because the report may
// make others read it.
void KeystrokeOverlayControls::changed()
{
    call(inputs().onKeystrokeSettingsChanged);
    scheduleUpdate();
}

void KeystrokeOverlayControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const bool on = in.keystrokeOverlayEnabled();
    // A copy that serves only to choose the alignment row below; edits go through the overlay
    // binding.
    const KeystrokeOverlayStyling styling = in.keystrokeOverlayStyling();
    m_switch->setInputs({ tr("Show Keystrokes"), on, [this](bool value) {
                             write(inputs().keystrokeOverlayEnabled, value);
                             changed();
                         } });
    const auto onChanged = [this] { changed(); };
    // The rows below narrow this one binding to the member they edit. Scale is a setting of its
    // own and has a separate binding.
    const Binding<KeystrokeOverlayStyling> overlay = live(&InspectorPanelInputs::keystrokeOverlayStyling);
    // With 0 decimals the readout is truncated, so a scale of 7.6 reads "7x".
    m_scale->setInputs(slider(
        tr("Scale"), live(&InspectorPanelInputs::keystrokeOverlayScale), 2, 20, QStringLiteral("x"), 0, onChanged));
    // A LabeledPicker has no change callback, so the report is attached to the binding it writes.
    // The value passed along is not needed.
    const auto reportChange = [this](const int&) { changed(); };
    m_layout->setInputs({ tr("Layout"),
        reportingChanges(Bindings::asInt(Bindings::field(overlay, &KeystrokeOverlayStyling::layoutDirection)),
            std::function<void(const int&)>(reportChange)),
        { { tr("Vertical"), int(KeystrokeLayoutDirection::vertical) },
            { tr("Horizontal"), int(KeystrokeLayoutDirection::horizontal) } } });
    // One picker serves both alignments. Choosing a layout schedules an update, which comes back
    // here and binds the picker to the other member with other options. The two alignments are
    // separate members, so switching the layout writes neither.
    if (styling.layoutDirection == KeystrokeLayoutDirection::vertical) {
        m_align->setInputs({ tr("Align"),
            reportingChanges(Bindings::asInt(Bindings::field(overlay, &KeystrokeOverlayStyling::verticalAlignment)),
                std::function<void(const int&)>(reportChange)),
            { { tr("Top"), int(KeystrokeVerticalAlignment::top) },
                { tr("Bottom"), int(KeystrokeVerticalAlignment::bottom) } } });
    } else {
        m_align->setInputs({ tr("Align"),
            reportingChanges(Bindings::asInt(Bindings::field(overlay, &KeystrokeOverlayStyling::horizontalAlignment)),
                std::function<void(const int&)>(reportChange)),
            { { tr("Left"), int(KeystrokeHorizontalAlignment::left) },
                { tr("Right"), int(KeystrokeHorizontalAlignment::right) } } });
    }
    m_fontSize->setInputs(slider(tr("Font Size"), Bindings::field(overlay, &KeystrokeOverlayStyling::fontSize), 10, 28,
        QStringLiteral("pt"), 0, onChanged));
    m_corners->setInputs(slider(tr("Corners"), Bindings::field(overlay, &KeystrokeOverlayStyling::cornerRadius), 0, 16,
        QStringLiteral("px"), 0, onChanged));
    // Makes the inputs for either palette; the member pointer says which colour it reads and
    // writes. The closure captures overlay by value because it outlives this call to update.
    const auto palette = [this, overlay](const QString& label, const std::vector<AnnotationColor>& presets,
                             AnnotationColor KeystrokeOverlayStyling::*member) {
        ColorPalette::Inputs p;
        p.label = label;
        p.presets = presets;
        p.selected = inputs().keystrokeOverlayStyling().*member;
        p.onSelect = [this, overlay, member](const AnnotationColor& color) {
            // Compares with the styling at the time of the click. Choosing the colour already in
            // use neither writes nor reports, which spares a needless save.
            if (inputs().keystrokeOverlayStyling().*member == color)
                return;
            Bindings::field(overlay, member).write(color);
            changed();
        };
        return p;
    };
    m_text->setInputs(palette(tr("Text"), textPresets(), &KeystrokeOverlayStyling::textColor));
    m_fill->setInputs(palette(tr("Fill"), fillPresets(), &KeystrokeOverlayStyling::backgroundColor));
    // The switch is left out of the list, so it stays visible to turn the overlay back on.
    for (QWidget* row :
        std::initializer_list<QWidget*> { m_scale, m_layout, m_align, m_fontSize, m_corners, m_text, m_fill })
        row->setVisible(on);
}
