// The recorder settings document, its store, the session record's duration
// and the microphone record's coding.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Recording/Devices/AudioInputDeviceCoding.h"
#include "Recording/Engine/RecordingSession.h"
#include "Recording/Engine/RecordingSettings.h"
#include "Support/LogCapture.h"
#include "Support/TestHome.h"

namespace {

// Each value here differs from the default that DefaultsWithoutAFile lists, so a decode that
// quietly fell back to defaults would show. The extra text goes in just before the closing brace
// and must therefore bring its own leading comma, as in `, "unknownKey": [1, 2]`. Other tests
// search this text for exact pieces, so its spacing matters as well as its content.
std::string fullDocument(const std::string& extra = {})
{
    return R"({"recordScreen": false, "recordSystemAudio": true, "recordMicrophone": false, "recordCamera": true,
               "recordKeystrokes": true, "selectedMicrophoneUID": "usb-mic", "selectedCameraID": "cam-1",
               "cameraPiPCorner": "top_left", "captureModeIsFullScreen": false, "selectedDisplayID": 4294967295,
               "showFPSPreview": true, "echoCancellation": true, "realtimeSegmentation": false)"
        + extra + "}";
}

// Makes the parent folders first, because QFile does not create them. The file is closed when it
// goes out of scope, so the bytes are on disk before the caller loads them. A failed ASSERT
// returns from this helper only; the calling test runs on.
void writeFile(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
}

} // namespace

TEST(RecordingSettingsTest, DefaultsWithoutAFile)
{
    TestHome home;
    RecordingSettingsStore store(home.filePath(".norvella"));
    const RecordingSettings loaded = store.load();
    // The comparison alone would still hold if a default changed, since both sides would change
    // together. The lines below therefore spell out each value.
    EXPECT_EQ(loaded, RecordingSettings {});
    EXPECT_TRUE(loaded.recordScreen);
    EXPECT_FALSE(loaded.recordSystemAudio);
    EXPECT_TRUE(loaded.recordMicrophone);
    EXPECT_FALSE(loaded.recordCamera);
    EXPECT_FALSE(loaded.recordKeystrokes);
    EXPECT_FALSE(loaded.selectedMicrophoneUID || loaded.selectedCameraID || loaded.selectedDisplayID);
    EXPECT_EQ(loaded.cameraPiPCorner, CameraPiPCorner::bottomRight);
    EXPECT_TRUE(loaded.captureModeIsFullScreen);
    EXPECT_FALSE(loaded.showFPSPreview);
    EXPECT_FALSE(loaded.echoCancellation);
    EXPECT_TRUE(loaded.realtimeSegmentation);
}

TEST(RecordingSettingsTest, DecodingIsStrictForRequiredKeysOnly)
{
    auto full = RecordingSettings::decode(fullDocument(R"(, "unknownKey": [1, 2])"));
    ASSERT_TRUE(full) << full.error();
    EXPECT_FALSE(full->recordScreen);
    EXPECT_EQ(full->cameraPiPCorner, CameraPiPCorner::topLeft);
    // 4294967295 is the largest unsigned 32-bit value, the upper edge of what decodes; the cases
    // below try the next number up.
    EXPECT_EQ(full->selectedDisplayID, 4294967295u);
    EXPECT_EQ(full->selectedCameraID, QStringLiteral("cam-1"));

    struct Case {
        const char* name;
        std::string from;
        std::string to;
        bool decodes;
    };
    // Each case swaps one piece of the full document for another. Where a key is removed, one
    // neighbouring comma goes with it, so the text stays valid JSON and the result depends on the
    // missing key, not on broken syntax.
    const std::vector<Case> cases {
        { "missing realtimeSegmentation", R"(, "realtimeSegmentation": false)", "", false },
        { "camel-case corner", R"("top_left")", R"("bottomRight")", false },
        { "boolean as number", R"("recordScreen": false)", R"("recordScreen": 0)", false },
        { "display id too large", "4294967295", "4294967296", false },
        { "negative display id", "4294967295", "-1", false },
        { "null camera", R"("cam-1")", "null", true },
        { "camera missing", R"("selectedCameraID": "cam-1",)", "", true },
        { "microphone as number", R"("usb-mic")", "7", false },
    };
    for (const Case& c : cases) {
        std::string doc = fullDocument();
        const auto at = doc.find(c.from);
        // A piece that no longer occurs in the document must stop the test here, because replace()
        // throws when given npos as its position.
        ASSERT_NE(at, std::string::npos) << c.name;
        doc.replace(at, c.from.size(), c.to);
        auto decoded = RecordingSettings::decode(doc);
        EXPECT_EQ(bool(decoded), c.decodes) << c.name;
        // Only the two camera cases decode, so the checks can expect no camera ID: a null and an
        // absent key both give an empty optional.
        if (decoded) {
            EXPECT_FALSE(decoded->selectedCameraID) << c.name;
            EXPECT_TRUE(decoded->recordCamera) << c.name; // the other fields stay
        }
    }
    // Valid JSON that is not an object is refused just like text that does not parse.
    EXPECT_FALSE(RecordingSettings::decode("[]"));
    EXPECT_FALSE(RecordingSettings::decode("{nope"));
}

TEST(RecordingSettingsTest, UnreadableDocumentsGiveAllDefaults)
{
    TestHome home;
    RecordingSettingsStore store(home.filePath(".norvella"));
    std::string doc = fullDocument();
    // The 10 is the length of "top_left" with its two quotes. The document stays valid JSON, but
    // the decoder refuses this spelling of the corner, and load() then drops the readable values
    // too: recordCamera is true in the file and false in the result.
    doc.replace(doc.find(R"("top_left")"), 10, R"("bottomRight")");
    writeFile(store.filePath(), doc);
    EXPECT_EQ(store.load(), RecordingSettings {});
}

TEST(RecordingSettingsTest, SaveWritesSortedKeysOneALineAndRoundTrips)
{
    TestHome home;
    // Nothing here creates the folder "fresh", so save() has to make the whole path itself.
    RecordingSettingsStore store(home.filePath("fresh/.norvella"));
    RecordingSettings settings;
    settings.recordCamera = true;
    settings.cameraPiPCorner = CameraPiPCorner::topRight;
    store.save(settings);
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Optionals without a value are left out of the file altogether, not written as null.
    EXPECT_FALSE(text.contains("selectedMicrophoneUID"));
    EXPECT_FALSE(text.contains("selectedCameraID"));
    EXPECT_FALSE(text.contains("selectedDisplayID"));
    EXPECT_FALSE(text.contains("null"));
    // Takes the text between the first two quotes of each line with a colon, so `"recordCamera":
    // true,` gives recordCamera. With several keys on one line only the first would be found, so
    // the comparison checks the line layout as well as the order.
    QStringList keys;
    for (const QString& line : text.split('\n'))
        if (line.contains(':'))
            keys << line.trimmed().section('"', 1, 1);
    const QStringList expected { "cameraPiPCorner", "captureModeIsFullScreen", "echoCancellation",
        "realtimeSegmentation", "recordCamera", "recordKeystrokes", "recordMicrophone", "recordScreen",
        "recordSystemAudio", "showFPSPreview" };
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(store.load(), settings);

    settings.selectedMicrophoneUID = QStringLiteral("mic");
    settings.selectedCameraID = QStringLiteral("cam");
    settings.selectedDisplayID = 7;
    // This save goes over the file of the first one and has to replace it whole for the round trip
    // to hold.
    store.save(settings);
    EXPECT_EQ(store.load(), settings);

    store.deleteSettings();
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // Deleting removes the settings file but leaves its folder in place.
    EXPECT_TRUE(QDir(store.directoryPath()).exists());
    store.deleteSettings(); // nothing there: silently nothing
    EXPECT_EQ(store.load(), RecordingSettings {});
}

TEST(RecordingSettingsTest, SaveIntoAnUnwritableFolderLogsOneLine)
{
    TestHome home;
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // permissions the test runs with.
    writeFile(home.filePath("blocked"), "a file where the folder should be");
    RecordingSettingsStore store(home.filePath("blocked/.norvella"));
    QStringList messages;
    {
        const LogCapture log;
        store.save(RecordingSettings {});
        messages = log.texts();
    }
    // Must be an ASSERT, since front() on an empty list is not allowed.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith("SettingsStore: failed to save settings: "))
        << messages.front().toStdString();
}

TEST(RecordingSessionTest, DurationPrefersMediaThenEndThenNow)
{
    const QDateTime created(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::UTC);
    RecordingSession session { "2025-03-04_09-05-07", "/tmp/x", created, std::nullopt, std::nullopt, std::nullopt };
    // With no other time set, the length is the given moment minus the creation time.
    EXPECT_DOUBLE_EQ(session.duration(created.addMSecs(2500)), 2.5);
    // The countdown is not part of the recording.
    session.liveTime = created.addSecs(4);
    // Once liveTime is set, counting starts there: 14 s minus 4 s gives 10.
    EXPECT_DOUBLE_EQ(session.duration(created.addSecs(14)), 10.0);
    session.endTime = created.addSecs(9);
    // The end time now replaces the moment passed in: 9 s minus 4 s gives 5, though 100 s have
    // gone by.
    EXPECT_DOUBLE_EQ(session.duration(created.addSecs(100)), 5.0);
    session.mediaDuration = 90.0;
    // A known media duration wins over every timestamp.
    EXPECT_DOUBLE_EQ(session.duration(created.addSecs(100)), 90.0);
}

TEST(AudioInputDeviceTest, EqualityHashAndCoding)
{
    const AudioInputDevice a { 3, "USB Mic", "usb-mic", false };
    AudioInputDevice renamed = a;
    renamed.name = "Renamed";
    AudioInputDevice renumbered = a;
    renumbered.id = 4;
    // The uid is the same in all three devices, so equality has to look at the name and the id as
    // well.
    EXPECT_NE(a, renamed);
    EXPECT_NE(a, renumbered);
    EXPECT_NE(qHash(a), qHash(renamed));

    const auto json = audioInputDeviceToJson(a);
    // The whole text is compared, so the key order counts: id, name, uid, isBuiltIn, which is not
    // alphabetical.
    EXPECT_EQ(json.dump(), R"({"id":3,"name":"USB Mic","uid":"usb-mic","isBuiltIn":false})");
    auto decoded = audioInputDeviceFromJson(
        nlohmann::json::parse(R"({"id":3,"name":"USB Mic","uid":"usb-mic","isBuiltIn":false,"x":1})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, a);
    // isBuiltIn is required, while the unknown key "x" above did no harm.
    EXPECT_FALSE(audioInputDeviceFromJson(nlohmann::json::parse(R"({"id":3,"name":"n","uid":"u"})")));
    EXPECT_FALSE(audioInputDeviceFromJson(nlohmann::json::parse(R"({"id":-1,"name":"n","uid":"u","isBuiltIn":true})")));
    // One past the unsigned 32-bit range has to be refused, not wrapped round to 0.
    EXPECT_FALSE(
        audioInputDeviceFromJson(nlohmann::json::parse(R"({"id":4294967296,"name":"n","uid":"u","isBuiltIn":true})")));
}
