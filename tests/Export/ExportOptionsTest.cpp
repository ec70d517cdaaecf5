/*
 * Checks the choices, figures and texts that stand between a session and its export, without
 * rendering anything. The option tests build a small SessionInfo with sessionOf, wrap it with
 * optionsFor, change the result through the pick and select methods or by plain field writes, and
 * compare what the options then report. Tables of cases put their rows on both sides of a
 * threshold where there is one. The size test also needs a real file on disk, since the likely
 * size starts from the recorded bytes. The last two tests stand apart: one maps failures to the
 * text shown, the other asks which session files an export may write over.
 */
#include <fstream>

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Export/ExportOptions.h"
#include "Export/ExportRunController.h"
#include "Export/SessionFileGuard.h"

namespace fs = std::filesystem;

namespace {
// Keeps one region from 0 to keptSeconds. Passing 0 leaves the regions as a new SessionInfo has
// them, which the size test uses as its row without kept regions. The kept time is not tied to
// duration: the row that keeps 10 s of a 0 s session relies on that.
SessionInfo sessionOf(double keptSeconds, double duration = 10)
{
    SessionInfo session;
    session.hasScreen = true;
    session.duration = duration;
    if (keptSeconds > 0)
        session.editState.regions = { TimeRegion { Uuid::random(), 0, keptSeconds } };
    return session;
}

// The 0.7 and 0.4 are the system audio and microphone volumes, which reappear in the export
// settings test. The session is taken by value, so a test can go on changing its own one between
// calls.
ExportOptions optionsFor(SessionInfo session, ExportContext context, ExportSize native = { 1920, 1080 })
{
    return ExportOptions({ std::move(session), context, native, QStringLiteral("My title"), 0.7f, 0.4f });
}

// Replaces the file's content. The stream is a temporary, so it is flushed and closed at the end
// of the statement and the full size is on disk before the caller asks for it.
void writeBytes(const fs::path& path, std::size_t count)
{
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}
} // namespace

TEST(ExportOptionsTest, StartsFromTheRenderHeightAndTheContext)
{
    // An empty preset stands for "Custom". offered is compared together with its order, native
    // first.
    struct Case {
        double height;
        ExportContext context;
        ExportResolution resolution;
        ExportQuality quality;
        std::optional<ExportPreset> preset;
        std::vector<ExportResolution> offered;
    };
    using R = ExportResolution;
    // The heights sit on both sides of two thresholds. 1080 still offers 1080p, while 1079 does
    // not and starts at native with no preset; 720 still offers 720p, while 719 leaves native
    // alone. The context decides the quality: standard for an upload, high for a local export.
    const Case cases[] = {
        { 1080, ExportContext::upload, R::hd1080p, ExportQuality::standard, ExportPreset::uploadOptimized,
            { R::native, R::hd1080p, R::hd720p } },
        { 1080, ExportContext::localExport, R::hd1080p, ExportQuality::high, ExportPreset::balanced,
            { R::native, R::hd1080p, R::hd720p } },
        { 1079, ExportContext::upload, R::native, ExportQuality::standard, std::nullopt, { R::native, R::hd720p } },
        { 1079, ExportContext::localExport, R::native, ExportQuality::high, std::nullopt, { R::native, R::hd720p } },
        { 720, ExportContext::localExport, R::native, ExportQuality::high, std::nullopt, { R::native, R::hd720p } },
        { 719, ExportContext::upload, R::native, ExportQuality::standard, std::nullopt, { R::native } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " context " << int(c.context));
        // The width follows the height at 16:9, so a height of 720 gives 1920 × 720 / 1080 = 1280.
        const ExportOptions options = optionsFor(sessionOf(5), c.context, { 1920 * c.height / 1080, c.height });
        EXPECT_EQ(options.resolution, c.resolution);
        EXPECT_EQ(options.quality, c.quality);
        EXPECT_EQ(options.frameRate, ExportFrameRate::fps30);
        EXPECT_EQ(options.selectedPreset, c.preset);
        EXPECT_EQ(options.availableResolutions(), c.offered);
        EXPECT_FALSE(options.showAdvanced);
        EXPECT_EQ(options.uploadTitle, QStringLiteral("My title"));
    }

    // Keystroke sounds follow the edit document, off at half volume when unset.
    SessionInfo session = sessionOf(5);
    EXPECT_FALSE(optionsFor(session, ExportContext::upload).includeKeystrokeSounds);
    EXPECT_FLOAT_EQ(optionsFor(session, ExportContext::upload).keystrokeVolume, 0.5f);
    session.editState.keystrokeSoundsEnabled = true;
    session.editState.keystrokeVolume = 0.8f;
    EXPECT_TRUE(optionsFor(session, ExportContext::upload).includeKeystrokeSounds);
    EXPECT_FLOAT_EQ(optionsFor(session, ExportContext::upload).keystrokeVolume, 0.8f);
}

TEST(ExportOptionsTest, PresetsAndCustom)
{
    struct Case {
        double height;
        ExportPreset preset;
        ExportResolution resolution;
        ExportQuality quality;
        ExportFrameRate rate;
    };
    // At 900 the 1080p of two presets is not available, so they fall back to native and keep their
    // quality and frame rate. The fallback does not turn the choice into "Custom": the preset
    // stays selected.
    const Case cases[] = {
        { 1080, ExportPreset::uploadOptimized, ExportResolution::hd1080p, ExportQuality::standard,
            ExportFrameRate::fps30 },
        { 1080, ExportPreset::balanced, ExportResolution::hd1080p, ExportQuality::high, ExportFrameRate::fps30 },
        { 1080, ExportPreset::fullQuality, ExportResolution::native, ExportQuality::maximum, ExportFrameRate::fps60 },
        { 900, ExportPreset::uploadOptimized, ExportResolution::native, ExportQuality::standard,
            ExportFrameRate::fps30 },
        { 900, ExportPreset::balanced, ExportResolution::native, ExportQuality::high, ExportFrameRate::fps30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ExportOptions::presetLabel(c.preset).toStdString() + " at " + std::to_string(int(c.height)));
        ExportOptions options = optionsFor(sessionOf(5), ExportContext::localExport, { 1600, c.height });
        // Moves the options off their starting values first, so that a preset that left them alone
        // would be caught: 720p is the result of no row, and 60 fps of just one.
        options.pickResolution(ExportResolution::hd720p);
        options.pickFrameRate(ExportFrameRate::fps60);
        options.selectPreset(c.preset);
        EXPECT_EQ(options.selectedPreset, c.preset);
        EXPECT_EQ(options.resolution, c.resolution);
        EXPECT_EQ(options.quality, c.quality);
        EXPECT_EQ(options.frameRate, c.rate);
    }

    ExportOptions options = optionsFor(sessionOf(5), ExportContext::localExport);
    // "Full Quality", then 30 fps in "Advanced": "Custom", the rest kept.
    options.selectPreset(ExportPreset::fullQuality);
    options.pickFrameRate(ExportFrameRate::fps30);
    EXPECT_EQ(options.selectedPreset, std::nullopt);
    EXPECT_EQ(ExportOptions::presetLabel(options.selectedPreset), QStringLiteral("Custom"));
    EXPECT_EQ(options.resolution, ExportResolution::native);
    EXPECT_EQ(options.quality, ExportQuality::maximum);
    // Picking the values of a preset does not bring the preset back; choosing
    // "Custom" changes no option; other options never touch the preset.
    options.pickResolution(ExportResolution::hd1080p);
    options.pickQuality(ExportQuality::high);
    EXPECT_EQ(options.selectedPreset, std::nullopt);
    options.selectPreset(std::nullopt);
    EXPECT_EQ(options.resolution, ExportResolution::hd1080p);
    EXPECT_EQ(options.quality, ExportQuality::high);
    options.selectPreset(ExportPreset::balanced);
    // These are plain fields written without a method; it is the pick methods that clear the
    // preset.
    options.applyZoom = true;
    options.muteMic = true;
    EXPECT_EQ(options.selectedPreset, ExportPreset::balanced);
}

TEST(ExportOptionsTest, ExportSettingsCarryTheOptionsAndTheFixedInputs)
{
    ExportOptions options = optionsFor(sessionOf(5), ExportContext::upload);
    // An upload at this size starts with 1080p, standard and 30 fps. The three calls leave all of
    // these values, so one that was not carried over shows up in the comparison.
    options.pickResolution(ExportResolution::hd720p);
    options.pickQuality(ExportQuality::maximum);
    options.pickFrameRate(ExportFrameRate::fps60);
    options.applyZoom = true;
    options.applyClickIndicators = false;
    options.includeClickSounds = true;
    options.clickVolume = 0.25f;
    options.includeKeystrokeSounds = true;
    options.keystrokeVolume = 0.6f;
    options.muteCamera = true;
    options.muteMic = true;

    ExportSettings expected;
    expected.resolution = ExportResolution::hd720p;
    expected.quality = ExportQuality::maximum;
    expected.frameRate = ExportFrameRate::fps60;
    expected.applyZoom = true;
    expected.applyClickIndicators = false;
    expected.includeClickSounds = true;
    expected.clickVolume = 0.25f;
    expected.includeKeystrokeSounds = true;
    expected.keystrokeVolume = 0.6f;
    // The two volumes come in through optionsFor, not from a choice made above. Speed 1.0 and
    // preserved pitch are likewise expected without having been picked.
    expected.systemAudioVolume = 0.7f;
    expected.micVolume = 0.4f;
    // The outer two entries come from muteCamera and muteMic; the middle one stays false because
    // neither of them touches it.
    expected.trackMuteStates = { true, false, true };
    expected.playbackSpeed = 1.0;
    expected.preservePitch = true;
    EXPECT_EQ(options.exportSettings(), expected);
    EXPECT_EQ(options.exportSettings().summary(), "720p \u00B7 H.264 \u00B7 60fps \u00B7 Maximum");
}

TEST(ExportOptionsTest, LikelyAndUpperSizes)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // 1,000,000 bytes over 10 s: 800 kbit/s recorded. 1080p standard is
    // 4,147,200 bit/s nominal; its 80 % floor 3,317,760.
    writeBytes(folder / "screen.mov", 1'000'000);
    // likely and upper are bytes for the kept time. remark tells whether the upper size is shown
    // as well, which in these rows is exactly when it exceeds the likely one.
    struct Case {
        const char* name;
        double kept;
        double duration;
        bool hasScreen;
        bool zoom;
        double padding;
        ExportFrameRate rate;
        std::int64_t likely;
        std::int64_t upper;
        bool remark;
    };
    // The likely size adds the same 192,000 bit/s to the recorded rate: 10 s × (800,000 + 192,000)
    // / 8 = 1,240,000. A restyled picture uses the floor instead, 10 × (3,317,760 + 192,000) / 8 =
    // 4,387,200, and this does not drop with the frame rate. The upper size halves the picture
    // rate at 30 fps and takes it whole at 60: 10 × (4,147,200 + 192,000) / 8 = 5,424,000.
    const Case cases[] = {
        // Upper: 10 s × (4,147,200 / 2 + 192,000) / 8.
        { "source rate, not restyled", 10, 10, true, false, 0, ExportFrameRate::fps30, 1'240'000, 2'832'000, true },
        { "no kept regions", 0, 10, true, false, 0, ExportFrameRate::fps30, 0, 0, false },
        { "zero duration", 10, 0, true, false, 0, ExportFrameRate::fps30, 2'832'000, 2'832'000, false },
        { "no screen stem", 10, 10, false, false, 0, ExportFrameRate::fps30, 2'832'000, 2'832'000, false },
        // Restyled: the floor; at 30 fps the likely size passes the upper one.
        { "zoom at 30 fps", 10, 10, true, true, 0, ExportFrameRate::fps30, 4'387'200, 2'832'000, false },
        { "padding at 60 fps", 10, 10, true, false, 4, ExportFrameRate::fps60, 4'387'200, 5'424'000, true },
        { "kept 5 of 10 s", 5, 10, true, false, 0, ExportFrameRate::fps60, 620'000, 2'712'000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // duration serves to work out the recorded rate, kept is the length of the export, so
        // keeping 5 s halves the likely size to 620,000. A duration of 0 gives no rate, and
        // without hasScreen the file is left aside although it exists; both rows fall back to the
        // upper size.
        SessionInfo session = sessionOf(c.kept, c.duration);
        session.folderURL = folder;
        session.hasScreen = c.hasScreen;
        session.styling.paddingPercent = c.padding;
        ExportOptions options = optionsFor(session, ExportContext::upload);
        // Padding comes in with the session while zoom is set on the options; either one alone
        // counts as restyling.
        options.applyZoom = c.zoom;
        options.pickFrameRate(c.rate);
        EXPECT_EQ(options.likelyFileSize(), c.likely);
        EXPECT_EQ(options.estimatedFileSize(), c.upper);
        EXPECT_EQ(options.showsUpperSize(), c.remark);
    }

    // A scaled-down export scales the recorded rate with the pixels; a
    // recorded rate above the nominal one is capped by it.
    writeBytes(folder / "screen.mov", 20'000'000); // 16 Mbit/s recorded
    SessionInfo session = sessionOf(10);
    session.folderURL = folder;
    ExportOptions options = optionsFor(session, ExportContext::localExport);
    options.pickResolution(ExportResolution::hd720p); // 1280 x 720: 4/9 of the pixels
    options.pickQuality(ExportQuality::standard);
    // The recorded 16 Mbit/s shrinks to 4/9, about 7.1 Mbit/s. That is still above the nominal
    // 1280 × 720 × 2 = 1,843,200, so the nominal rate counts: 10 × (1,843,200 + 192,000) / 8 =
    // 2,544,000 bytes. It is not halved for the 30 fps this export starts with.
    EXPECT_EQ(options.likelyFileSize(), std::int64_t(10 * (1280 * 720 * 2 + 192000.0) / 8));
    // A camera stem restyles as well; a native size without area falls back.
    session.hasCamera = true;
    // Without a native area there is no pixel ratio to scale the recorded rate by. The check asks
    // for equality with the upper size and fixes no figure.
    EXPECT_EQ(optionsFor(session, ExportContext::localExport, { 0, 0 }).likelyFileSize(),
        optionsFor(session, ExportContext::localExport, { 0, 0 }).estimatedFileSize());
}

TEST(ExportOptionsTest, UploadLimitIsTwoBillionBytes)
{
    // 1130 × 800 at standard quality and 60 fps: (1,808,000 + 192,000) / 8 =
    // 250,000 bytes a second; 8,000 s make exactly 2,000,000,000 bytes.
    struct Case {
        double kept;
        std::int64_t upper;
        bool over;
    };
    // The result is cut to whole bytes: 8000.000002 × 250,000 = 2,000,000,000.5 stays at the
    // limit, while 8000.000006 × 250,000 = 2,000,000,001.5 counts as one byte over. Exactly two
    // billion is still allowed.
    const Case cases[] = { { 8000, 2'000'000'000, false }, { 8000.000002, 2'000'000'000, false },
        { 8000.000006, 2'000'000'001, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        SessionInfo session = sessionOf(c.kept, 9000);
        // Without a screen stem the likely size equals the upper one, so this test needs no
        // recording on disk.
        session.hasScreen = false;
        for (ExportContext context : { ExportContext::upload, ExportContext::localExport }) {
            ExportOptions options = optionsFor(session, context, { 1130, 800 });
            // Set for both contexts, because a local export would start at high quality and the
            // figures are worked out for standard.
            options.pickQuality(ExportQuality::standard);
            options.pickFrameRate(ExportFrameRate::fps60);
            EXPECT_EQ(options.estimatedFileSize(), c.upper);
            // A local export has no limit.
            EXPECT_EQ(options.isOverUploadLimit(), c.over && context == ExportContext::upload);
        }
    }
}

TEST(ExportOptionsTest, LabelsAndFigures)
{
    // The expected texts, such as the decimal point in "2.8 MB", are those of the C locale.
    // setDefault holds for the whole process, not for this test alone.
    QLocale::setDefault(QLocale::c());
    // The fractions show that the label cuts them off: 1920.7 reads 1920, where rounding would
    // give 1921.
    const ExportOptions options = optionsFor(sessionOf(5), ExportContext::upload, { 1920.7, 1080.2 });
    EXPECT_EQ(options.resolutionLabel(ExportResolution::native), QStringLiteral("Native (1920x1080)"));
    EXPECT_EQ(options.resolutionLabel(ExportResolution::hd1080p), QStringLiteral("1080p"));
    EXPECT_EQ(options.resolutionLabel(ExportResolution::hd720p), QStringLiteral("720p"));
    EXPECT_EQ(ExportOptions::frameRateLabel(ExportFrameRate::fps60), QStringLiteral("60fps"));
    struct Percent {
        float progress;
        const char* text;
    };
    // Percentages are cut, not rounded, so 0.999 does not yet read as 100. 0.42f and 0.95f are
    // stored slightly below their decimal values and must still give 42 and 95.
    for (const Percent& p : { Percent { 0.999f, "99" }, Percent { 1.0f, "100" }, Percent { 0.42f, "42" },
             Percent { 0.0f, "0" }, Percent { 0.95f, "95" } })
        EXPECT_EQ(ExportOptions::percentText(p.progress), QString::fromLatin1(p.text)) << p.progress;
    // Megabytes are counted in millions: 2,832,000 / 1,000,000 = 2.832, shown with one decimal.
    EXPECT_EQ(ExportOptions::byteCountText(2'832'000), QStringLiteral("2.8 MB"));

    // Keystroke sounds are offered only for an edit with an enabled keystroke.
    SessionInfo session = sessionOf(5);
    EXPECT_FALSE(optionsFor(session, ExportContext::upload).keystrokesAvailable());
    KeystrokeEvent key;
    key.enabled = false;
    session.editState.keystrokeEvents = std::vector { key };
    EXPECT_FALSE(optionsFor(session, ExportContext::upload).keystrokesAvailable());
    key.enabled = true;
    // The vector holds copies, so the first event stays disabled; one enabled event beside it is
    // enough.
    session.editState.keystrokeEvents->push_back(key);
    EXPECT_TRUE(optionsFor(session, ExportContext::upload).keystrokesAvailable());
}

TEST(ExportOptionsTest, UploadErrorMessages)
{
    using F = ExportRunController::ShareFailure;
    // failure is built from a ServiceError, an UploadError or an ExportRunError, and one function
    // has to find the text for all three.
    struct Case {
        F failure;
        QString text;
    };
    const QString timedOut = QStringLiteral("Upload timed out. Check your internet connection and try again.");
    const QString network = QStringLiteral("Network error. Check your internet connection and try again.");
    // The order of the checks decides the text. "Quota reached: NETWORK plan" contains the word
    // network and gets the network message, whereas "Storage quota exceeded" is shown as it
    // stands. An error without a text of its own is put in brackets behind a general sentence; for
    // the HTTP error that is the status and not the body "x".
    const Case cases[] = {
        // Transport failures are known by their code first.
        { ServiceError::transport(QNetworkReply::TimeoutError), timedOut },
        { ServiceError::transport(QNetworkReply::ConnectionRefusedError), network },
        { ServiceError::transport(QNetworkReply::HostNotFoundError), network },
        // Then the text, in any letter case, before an upload error's own text.
        { UploadError::uploadFailed(QStringLiteral("Part 3 TIMED OUT")), timedOut },
        { UploadError::quotaExceeded(QStringLiteral("Quota reached: NETWORK plan")), network },
        { UploadError::uploadFailed(QStringLiteral("device is Offline")), network },
        { UploadError::quotaExceeded(QStringLiteral("Storage quota exceeded")),
            QStringLiteral("Storage quota exceeded") },
        { UploadError::notAuthenticated(), QStringLiteral("Please sign in to upload videos.") },
        { UploadError::fileTooLarge(), QStringLiteral("File too large (max 2 GB).") },
        { UploadError::serverUnavailable(),
            QStringLiteral("Video hosting is temporarily unavailable. Please try again shortly.") },
        { UploadError::cancelled(), QStringLiteral("Upload cancelled.") },
        { UploadError::presignedUrlExpired(), QStringLiteral("Upload session expired. Please try again.") },
        { UploadError::uploadFailed(QStringLiteral("Worker error (500): Boom")),
            QStringLiteral("Upload failed. Please try again. (Worker error (500): Boom)") },
        { ServiceError::httpError(500, "x"), QStringLiteral("Upload failed. Please try again. (HTTP error 500)") },
        { ExportRunError(ExportError::noVideo()),
            QStringLiteral("Upload failed. Please try again. (No video file found to export)") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportRunController::uploadErrorMessage(c.failure), c.text) << c.text.toStdString();
}

TEST(SessionFileGuardTest, RefusesTheSessionsOwnFiles)
{
    QTemporaryDir dir;
    // The session lies one level below the temporary folder, so that the link and out.mp4 can be
    // placed outside it.
    const fs::path folder = fs::path(dir.path().toStdString()) / "session";
    fs::create_directories(folder / "sub");
    for (const char* name : { "screen.mov", "session.json", "edits.json", "notes.txt", "export.mp4", "sub/x.bin" })
        writeBytes(folder / name, 3);
    fs::create_symlink(folder / "screen.mov", fs::path(dir.path().toStdString()) / "link.mov");
    const std::optional<std::string> share = "export.mp4";
    // refused is the path, within the session folder, of the file in the way; it is empty when the
    // destination may be written.
    struct Case {
        fs::path destination;
        std::optional<std::string> allowed;
        std::optional<std::string> refused;
    };
    const fs::path outside = fs::path(dir.path().toStdString()) / "out.mp4";
    // Paths are resolved before they are compared, so a detour through "sub/.." and a link from
    // outside both lead back to the file they reach. The existing notes.txt is refused although no
    // stem has that name, while new.mp4, which does not exist, is free. The allowed name exempts
    // itself alone: edits.json stays refused beside it.
    const Case cases[] = {
        { folder / "screen.mov", std::nullopt, "screen.mov" },
        { folder / "sub" / ".." / "session.json", std::nullopt, "session.json" },
        { folder / "edits.json", share, "edits.json" },
        { folder / "notes.txt", std::nullopt, "notes.txt" },
        { folder / "sub/x.bin", std::nullopt, "sub/x.bin" },
        { folder / "mic.m4a", std::nullopt, "mic.m4a" }, // not recorded, still a stem's name
        { folder, std::nullopt, "." },
        { fs::path(dir.path().toStdString()) / "link.mov", std::nullopt, "screen.mov" }, // through a link
        { folder / "export.mp4", std::nullopt, "export.mp4" }, // a local export may not replace it
        { folder / "export.mp4", share, std::nullopt }, // the share may
        { folder / "new.mp4", std::nullopt, std::nullopt },
        { outside, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionFileConflict(folder, c.destination, c.allowed), c.refused) << c.destination;
    // With an empty session folder there is nothing to guard, even for a path that was refused
    // above.
    EXPECT_EQ(sessionFileConflict({}, folder / "screen.mov"), std::nullopt);
}
