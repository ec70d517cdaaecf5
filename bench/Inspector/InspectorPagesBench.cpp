// The inspector's work when its inputs change: the zoom page with 200 zoom
// ranges and the canvas page given new inputs in place (every model change
// does this once per event-loop turn), and a fresh build of each tab page
// (what a tab switch costs). Runs on Qt's offscreen platform.
#include <memory>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "Inspector/InspectorTab.h"
#include "Inspector/InspectorTabPage.h"

namespace {

// Storage for the values that the inspector's bindings refer to, together with the inputs and
// panel state handed to a page. A benchmark builds one Owner and passes `in` and `state` to
// `setInputs()`; a later write to a member such as `styling` is meant to reach the page through
// its binding, so the Owner has to outlive the page. Several bindings share one member: `flag`,
// `level` and `scale` each back more than one control, so a write through one changes the others.
struct Owner {
    ScreenStyling styling;
    CameraStyling camera;
    KeystrokeOverlayStyling overlay;
    bool flag = true;
    float level = 0.5f;
    double scale = 2;
    int style = 0;
    double speed = 1;
    bool cropEditing = false;
    std::optional<AnnotationTool> tool;
    InspectorTab tab = InspectorTab::zoom;
    InspectorPanelInputs in;
    InspectorPanelState state;

    explicit Owner(int zoomRanges)
    {
        in.activeTab = Binding<InspectorTab>::over(tab);
        in.styling = Binding<ScreenStyling>::over(styling);
        in.cameraStyling = Binding<CameraStyling>::over(camera);
        in.showClickIndicators = Binding<bool>::over(flag);
        in.clickVolume = Binding<float>::over(level);
        in.clickIndicatorScale = Binding<double>::over(scale);
        in.clickIndicatorStyle = Binding<int>::over(style);
        in.showCursor = Binding<bool>::over(flag);
        in.cursorScale = Binding<double>::over(scale);
        in.keystrokeSoundsEnabled = Binding<bool>::over(flag);
        in.keystrokeVolume = Binding<float>::over(level);
        in.keystrokeVelocitySensitivity = Binding<float>::over(level);
        in.keystrokeOverlayEnabled = Binding<bool>::over(flag);
        in.keystrokeOverlayScale = Binding<double>::over(scale);
        in.keystrokeOverlayStyling = Binding<KeystrokeOverlayStyling>::over(overlay);
        in.playbackSpeed = Binding<double>::over(speed);
        in.preservePitch = Binding<bool>::over(flag);
        in.isEditingCrop = Binding<bool>::over(cropEditing);
        in.activeAnnotationTool = Binding<std::optional<AnnotationTool>>::over(tool);
        styling.paddingPercent = 6;
        styling.fillType = FillType::gradient;
        styling.cropRect = { { 0.1, 0.1 }, { 0.8, 0.8 } };
        // Each range lasts 3 and is followed by a gap of 2, so none overlap: range 0 is 0 to 3,
        // range 199 is 995 to 998. Scales cycle through four values and fades through three, so a
        // pairing repeats after 12 ranges.
        for (int i = 0; i < zoomRanges; ++i) {
            TimelineZoomRange range;
            range.id = Uuid::random();
            range.start = i * 5;
            range.end = i * 5 + 3;
            range.scale = 1.5 + (i % 4) * 0.25;
            range.fadeInDuration = 0.5 + (i % 3) * 0.1;
            in.zoomRanges.push_back(range);
        }
        in.zoomParallaxAmount = 0.35;
        TrackState mic;
        mic.id = TrackID::mic;
        mic.name = "Microphone";
        mic.type = TrackState::TrackType::audio;
        in.tracks = { mic };
    }
};

// New inputs with changed values (an edit's republish), applied in place.
void applyInPlace(benchmark::State& state, InspectorTab tab)
{
    Owner owner(200);
    InspectorTabPage page(tab);
    page.resize(316, 2000);
    // The first inputs, the show and the pending events are handled before the loop, which keeps
    // the page's first build out of the timing.
    page.setInputs(owner.in, owner.state);
    page.show();
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        // The modulus must not exceed the count given to Owner above, or the index runs past the
        // vector.
        owner.in.zoomRanges[size_t(step % 200)].scale = 1.25 + (step % 7) * 0.25;
        // Padding cycles from 2 to 11, so it differs from the previous step's even when the new
        // zoom scale equals the old one.
        owner.styling.paddingPercent = 2 + step % 10;
        page.setInputs(owner.in, owner.state);
        ++step;
    }
}

void BM_ZoomPageNewInputs200Ranges(benchmark::State& state)
{
    applyInPlace(state, InspectorTab::zoom);
}
BENCHMARK(BM_ZoomPageNewInputs200Ranges)->Unit(benchmark::kMicrosecond);

void BM_CanvasPageNewInputs(benchmark::State& state)
{
    applyInPlace(state, InspectorTab::screen);
}
BENCHMARK(BM_CanvasPageNewInputs)->Unit(benchmark::kMicrosecond);

// A fresh page for a tab: built, given its inputs and laid out.
void BM_FreshPage(benchmark::State& state)
{
    const InspectorTab tab = allCases<InspectorTab>()[size_t(state.range(0))];
    state.SetLabel(std::string(rawValue(tab)));
    Owner owner(200);
    for (auto _ : state) {
        // The page is also destroyed inside the loop, so its teardown is part of the measured
        // time.
        InspectorTabPage page(tab);
        page.resize(316, 2000);
        page.setInputs(owner.in, owner.state);
        page.adjustSize();
    }
}
// Both ends are included: nine runs, each an index into `allCases<InspectorTab>()`, which needs at
// least nine entries.
BENCHMARK(BM_FreshPage)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
