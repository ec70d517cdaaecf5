// A 60-s four-track session for the timeline's views: screen with moves and
// clicks (one right click), system audio, microphone and a camera with three
// position keyframes; three kept regions (two cuts); loaded into a real
// TimelinePlayer on the fake player and builder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

struct TimelineTracksFixture {
    TestHome home;
    QTemporaryDir dir;
    TestServices fakes;
    std::unique_ptr<TimelinePlayer> player;
    std::filesystem::path folder;
    // The recogniser subtitle generation uses; none by default.
    SpeechRecognizerFactory makeSpeechRecognizer;
    // The waveform reader; unset: the real one (the empty stems give none).
    // The load waits for the waveform pass only with the real one.
    std::function<SessionWaveforms(const std::filesystem::path&, bool, bool, std::stop_token)> readWaveforms;

    // Kept regions 0–20, 25–45 and 50–70 s of a 70-s recording: 60 s of
    // timeline with cuts at 20 and 40 s.
    static EditState edits() { return editsWithRegions({ region(0, 20), region(25, 45), region(50, 70) }); }
    // Moves every 0.25 s and six clicks (one right click), in time order as
    // a recording writes them.
    static std::string cursorEvents()
    {
        const std::vector<double> clicks { 3.0, 9.0, 12.0, 16.0, 30.0, 52.0 };
        std::ostringstream json;
        json << "[";
        std::size_t next = 0;
        const char* separator = "";
        for (int i = 0; i < 280; ++i) {
            const double t = 0.25 * i;
            for (; next < clicks.size() && clicks[next] <= t; ++next) {
                json << separator << R"({"type": "click", "t": )" << clicks[next]
                     << R"(, "x": 10, "y": 10, "button": ")" << (clicks[next] == 16.0 ? "right" : "left") << R"("})";
                separator = ", ";
            }
            json << separator << R"({"type": "move", "t": )" << t << R"(, "x": 10, "y": 10})";
            separator = ", ";
        }
        json << "]";
        return json.str();
    }

    // Writes the folder (with `stems` as empty files, so the tracks exist)
    // and loads it.
    void load(bool stems = true, std::optional<EditState> state = edits())
    {
        folder = std::filesystem::path(dir.path().toStdString()) / "Recording 2026-03-01 10.00.00";
        SessionSpec spec;
        spec.duration = 70;
        spec.systemAudio = spec.mic = spec.camera = true;
        spec.cursorEvents = cursorEvents();
        spec.cameraPiPEvents
            = R"([{"t": 5, "x": 0.8, "y": 0.8}, {"t": 30, "x": 0.2, "y": 0.8}, {"t": 60, "x": 0.5, "y": 0.5}])";
        spec.edits = std::move(state);
        writeSession(folder, spec);
        if (stems)
            for (const char* name : { "screen.mov", "system_audio.m4a", "mic.m4a", "camera.mov" })
                std::ofstream(folder / name) << "";
        TimelinePlayerServices services = fakes.services();
        if (makeSpeechRecognizer)
            services.makeSpeechRecognizer = makeSpeechRecognizer;
        if (readWaveforms)
            services.readWaveforms = readWaveforms;
        player = std::make_unique<TimelinePlayer>(std::move(services));
        QCoro::waitFor(player->loadSession(folder));
        processEventsUntil([this] { return player->isLoaded(); });
        if (!readWaveforms)
            QCoro::waitFor(player->waitForWaveforms());
        player->waitForSaves();
    }

    std::string editsJson() const
    {
        std::ifstream in(folder / "edits.json", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
};
