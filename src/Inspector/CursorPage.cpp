/*
 * Fills the cursor tab's two groups of rows from the shared inspector inputs. Constructors only
 * create empty rows; update() gives them titles, values and callbacks, and shows or hides them by
 * the group's switch. Edits go back through the bindings in inputs(), and the switch, volume and
 * style edits also schedule another update so that the rows follow the new value.
 */
#include "Inspector/CursorPage.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PickerSlot.h"

using namespace InspectorPage;

ClickIndicatorControls::ClickIndicatorControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("clickIndicatorControls"), parent)
{
    // The rows start with empty inputs and keep this order on the page; update() supplies
    // everything they show.
    m_switch = add(new InspectorToggle({}));
    m_volume = add(new LabeledSlider({}));
    m_style = add(new LabeledPicker({}));
    m_size = add(new LabeledSlider({}));
    m_sounds = add(new PickerSlot(QStringLiteral("ClickSoundPackPicker")));
}

QList<SegmentedPicker::Option> ClickIndicatorControls::styleOptions()
{
    return { { tr("Ring"), 0 }, { tr("Crosshair"), 2 }, { tr("Ripple"), 3 }, { tr("Spotlight"), 4 } };
}

void ClickIndicatorControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const bool on = in.showClickIndicators();
    // The callback asks inputs() again when it runs instead of using the reference taken above, so
    // it acts on the inputs current at that moment. The value is written before onEffectsChanged,
    // so a listener that reads the binding finds the new state.
    m_switch->setInputs({ tr("Click Indicators"), on, [this](bool value) {
                             write(inputs().showClickIndicators, value);
                             call(inputs().onEffectsChanged);
                             scheduleUpdate();
                         } });
    // The volume reaches the editor through the binding alone; the symbol
    // follows the thumb.
    const Binding<double> volume { [this] { return double(inputs().clickVolume()); },
        [this](const double& v) {
            write(inputs().clickVolume, float(v));
            scheduleUpdate();
        } };
    // The icon is computed from the volume at the time of this update, which is why the binding's
    // setter schedules another one. The slider works in double while the model keeps a float,
    // hence the conversions both ways.
    m_volume->setInputs(slider(tr("Volume"), volume, 0, 1, QString(), 0, {}, {}, volumeIcon(in.clickVolume())));
    const Binding<int> style
        = reportingChanges<int>({ [this] { return inputs().clickIndicatorStyle(); },
                                    [this](const int& v) { write(inputs().clickIndicatorStyle, v); } },
            [this](const int&) {
                // Runs as the change report of the wrapped binding, apart from the plain write
                // above it.
                call(inputs().onEffectsChanged);
                scheduleUpdate();
            });
    m_style->setInputs({ tr("Style"), style, styleOptions() });
    // Writing the size does not report anything by itself; onEffectsChanged is handed to the
    // slider as a separate callback.
    const Binding<double> size { [this] { return inputs().clickIndicatorScale(); },
        [this](const double& v) { write(inputs().clickIndicatorScale, v); } };
    m_size->setInputs(
        slider(tr("Size"), size, 1, 10, QStringLiteral("x"), 1, [this] { call(inputs().onEffectsChanged); }));
    // The slot is filled only while the switch is on and a set of picker factories exists. The
    // factory is copied into the closure, so the closure does not depend on the pickers object
    // staying alive.
    if (on && in.pickers) {
        const auto make = in.pickers->clickSoundPack;
        m_sounds->fill([this, make](QWidget* parent) -> QWidget* {
            if (!make)
                return nullptr;
            return make(
                [this](std::optional<qint64> id) {
                    // An empty id is passed on as an empty optional, so the owner is told about
                    // "no pack" too; a present id is narrowed from 64 bits to int.
                    call(inputs().onLoadClickSoundPack, id ? std::optional<int>(int(*id)) : std::nullopt);
                },
                parent);
        });
    }
    for (QWidget* row : std::initializer_list<QWidget*> { m_volume, m_style, m_size, m_sounds })
        row->setVisible(on);
}

CursorControls::CursorControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("cursorControls"), parent)
{
    m_switch = add(new InspectorToggle({}));
    m_scale = add(new LabeledSlider({}));
    m_packs = add(new PickerSlot(QStringLiteral("CursorPackPicker")));
}

void CursorControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const bool on = in.showCursor();
    m_switch->setInputs({ tr("Cursor"), on, [this](bool value) {
                             write(inputs().showCursor, value);
                             call(inputs().onEffectsChanged);
                             scheduleUpdate();
                         } });
    // Same split as the indicator size: the binding only writes, and the callback given to the
    // slider reports the effect change.
    const Binding<double> scale { [this] { return inputs().cursorScale(); },
        [this](const double& v) { write(inputs().cursorScale, v); } };
    m_scale->setInputs(
        slider(tr("Scale"), scale, 1, 5, QStringLiteral("x"), 1, [this] { call(inputs().onEffectsChanged); }));
    if (on && in.pickers) {
        const auto make = in.pickers->cursorPack;
        m_packs->fill([this, make](QWidget* parent) -> QWidget* {
            return make ? make([this] { call(inputs().onEffectsChanged); }, parent) : nullptr;
        });
    }
    // The switch itself is never hidden, since it is the only way on this page to bring the other
    // rows back.
    m_scale->setVisible(on);
    m_packs->setVisible(on);
}
