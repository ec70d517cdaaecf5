/*
 * Builds a row of icon buttons over a TimelineView and a preset menu over a PresetManager. The
 * toggles change the view's flags, while Export and Share go straight to the view's handlers. A
 * preset or a reset writes the stylings to the view first, and pushStylings() then reads them back
 * from there for the player and the store. The store's globalPresetsChanged signal rebuilds the
 * menu, so its entries hold preset ids rather than references into the store's list.
 */
#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/TimelineView.h"
#include "Platform/Ui/Icons.h"
#include "Timeline/TimelinePlayer.h"

namespace {
// Seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate()
{
    // Built once. UTC on both sides keeps time zone and daylight saving shifts out of the
    // difference; 1500 ms after the reference gives 1.5.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

QToolButton* toolButton(const QString& label, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(label);
    // In the appearance's button text colour, also after a switch.
    Icons::setTintedSymbol(button, symbol, [button] { return button->palette().color(QPalette::ButtonText); });
    button->setToolTip(help);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    // The label is not drawn in this style; it still serves as the button's accessible name.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(18, 18));
    return button;
}
} // namespace

EditorToolbar::EditorToolbar(TimelineView& view, PresetManager& presets, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_presetStore(presets)
{
    setObjectName(QStringLiteral("editorToolbarItems"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(2);

    m_presets = toolButton(tr("Presets"), QStringLiteral("slider.horizontal.3"), tr("Style Presets"), this);
    m_menu = new QMenu(m_presets);
    m_presets->setMenu(m_menu);
    // A click opens the menu at once; the button has no clicked handler of its own.
    m_presets->setPopupMode(QToolButton::InstantPopup);
    // Created without a tooltip: updateTimelineButton() sets it, together with the symbol, from
    // the view's state.
    m_timeline = toolButton(tr("Timeline"), QStringLiteral("rectangle.bottomhalf.inset.filled"), QString(), this);
    m_inspector = toolButton(tr("Inspector"), QStringLiteral("sidebar.trailing"), tr("Toggle Inspector"), this);
    m_export = toolButton(tr("Export"), QStringLiteral("square.and.arrow.down"), tr("Export to File"), this);
    m_share = toolButton(tr("Share"), QStringLiteral("icloud.and.arrow.up"), tr("Share to Web"), this);
    row->addWidget(m_presets);
    row->addWidget(m_timeline);
    row->addWidget(m_inspector);
    row->addSpacing(6);
    row->addWidget(m_export);
    row->addWidget(m_share);

    connect(m_timeline, &QToolButton::clicked, this, &EditorToolbar::toggleTimeline);
    connect(m_inspector, &QToolButton::clicked, this, &EditorToolbar::toggleInspector);
    connect(m_export, &QToolButton::clicked, &m_view, &TimelineView::handleExportCommand);
    connect(m_share, &QToolButton::clicked, &m_view, &TimelineView::handleShareCommand);
    connect(&m_presetStore, &PresetManager::globalPresetsChanged, this, &EditorToolbar::rebuildMenu);
    // The signals only report later changes, so the first menu and the timeline button's state are
    // set here.
    rebuildMenu();
    updateTimelineButton();
}

EditorSlots::Factory EditorToolbar::slot(PresetManager& presets)
{
    // The factory outlives this call, so it keeps the store's address; the store is not copied.
    PresetManager* store = &presets;
    return [store](TimelineView& view, QWidget* parent) -> QWidget* { return new EditorToolbar(view, *store, parent); };
}

std::function<void(
    const QString&, const ScreenStyling&, const CameraStyling&, const std::optional<KeystrokeOverlayStyling>&)>
EditorToolbar::presetSaver(PresetManager& presets)
{
    PresetManager* store = &presets;
    return [store](const QString& name, const ScreenStyling& screen, const CameraStyling& camera,
               const std::optional<KeystrokeOverlayStyling>& keystrokeOverlay) {
        // An empty name leaves the store untouched.
        if (name.isEmpty())
            return;
        GlobalPreset preset;
        preset.id = Uuid::random();
        preset.name = name.toStdString();
        // Presets never carry a crop.
        preset.screenStyling = screen;
        // Origin 0,0 and size 1,1 in fractions of the frame: whatever crop the screen styling had
        // is replaced.
        preset.screenStyling.cropRect = Rect { { 0, 0 }, { 1, 1 } };
        preset.cameraStyling = camera;
        preset.keystrokeOverlayStyling = keystrokeOverlay;
        preset.createdAt = secondsSinceReferenceDate();
        // Runs before the append, which moves the preset away; saving comes last so that it covers
        // the new entry.
        store->copyImageToPresetImages(preset.screenStyling, preset.id);
        store->appendGlobalPreset(std::move(preset));
        store->saveGlobalPresets();
    };
}

void EditorToolbar::rebuildMenu()
{
    m_menu->clear();
    m_menu->addAction(tr("Reset to Default"), this, &EditorToolbar::resetStylingToDefault);
    const std::vector<GlobalPreset>& presets = m_presetStore.globalPresets();
    if (!presets.empty()) {
        m_menu->addSeparator();
        for (const GlobalPreset& preset : presets) {
            // Entries capture the id, not the preset: the list may have changed by the time one is
            // clicked, and an id no longer found does nothing.
            const Uuid id = preset.id;
            m_menu->addAction(QString::fromStdString(preset.name), this, [this, id] {
                for (const GlobalPreset& p : m_presetStore.globalPresets())
                    if (p.id == id) {
                        // A copy, because applyGlobalPreset() writes to the store while it still
                        // reads the preset.
                        const GlobalPreset chosen = p;
                        applyGlobalPreset(chosen);
                        return;
                    }
            });
        }
    }
    m_menu->addSeparator();
    m_menu->addAction(tr("Save Current as Preset..."), &m_view, &TimelineView::requestSaveGlobalPreset);
    if (!presets.empty()) {
        QMenu* remove = m_menu->addMenu(tr("Delete Preset"));
        for (const GlobalPreset& preset : presets) {
            const Uuid id = preset.id;
            remove->addAction(QString::fromStdString(preset.name), this, [this, id] {
                // The menu is rebuilt by the deletion: leave it first.
                QMetaObject::invokeMethod(
                    this, [this, id] { m_presetStore.deleteGlobalPreset(id); }, Qt::QueuedConnection);
            });
        }
    }
}

// Reads both stylings from the view, so callers must set them there first.
void EditorToolbar::pushStylings()
{
    TimelinePlayer& player = m_view.player();
    // One gesture, one undo step for both stylings.
    const ScreenStyling screen = m_view.styling();
    const CameraStyling camera = m_view.cameraStyling();
    player.updateStylings(screen, camera);
    m_presetStore.saveLastUsedScreenStyling(screen);
    m_presetStore.saveLastUsedCameraStyling(camera);
}

void EditorToolbar::setKeystrokeStyling(const KeystrokeOverlayStyling& styling)
{
    TimelinePlayer& player = m_view.player();
    // Without a loaded session there is nothing to store in, and the styling is then not
    // remembered as last used either.
    if (!player.sessionInfo())
        return;
    m_presetStore.saveLastUsedKeystrokeOverlayStyling(styling);
    player.saveSessionSettings([styling](EditState& state) { state.keystrokeOverlayStyling = styling; });
    player.syncKeystrokeOverlay();
}

void EditorToolbar::resetStylingToDefault()
{
    m_view.setStyling(ScreenStyling {});
    m_view.setCameraStyling(CameraStyling {});
    pushStylings();
    setKeystrokeStyling(KeystrokeOverlayStyling {});
    m_view.player().syncKeystrokeOverlay();
}

void EditorToolbar::applyGlobalPreset(const GlobalPreset& preset)
{
    m_view.setStyling(preset.screenStyling);
    m_view.setCameraStyling(preset.cameraStyling);
    pushStylings();
    // A preset without a keystroke styling leaves the session's current one as it is.
    if (preset.keystrokeOverlayStyling) {
        setKeystrokeStyling(*preset.keystrokeOverlayStyling);
        m_view.player().syncKeystrokeOverlay();
    }
}

void EditorToolbar::toggleTimeline()
{
    // The flag changes first, since updateTimelineButton() reads the new value back from the view.
    m_view.setShowTimeline(!m_view.showTimeline());
    updateTimelineButton();
}

void EditorToolbar::toggleInspector()
{
    m_view.setShowInspector(!m_view.showInspector());
}

void EditorToolbar::updateTimelineButton()
{
    const bool shown = m_view.showTimeline();
    Icons::setTintedSymbol(m_timeline,
        shown ? QStringLiteral("rectangle.bottomhalf.inset.filled") : QStringLiteral("rectangle.bottomhalf.filled"),
        [button = m_timeline] { return button->palette().color(QPalette::ButtonText); });
    // Names what the next click does, so a shown timeline reads "Hide Timeline".
    m_timeline->setToolTip(shown ? tr("Hide Timeline") : tr("Show Timeline"));
}
