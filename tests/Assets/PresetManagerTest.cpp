/*
 * Exercises PresetManager on real files in a temporary folder and on a settings store beside it. A
 * manager reads its preset files when it is built, so tests write files first, call make(), and
 * build a second manager to see what was really saved. Appending changes the list in memory and
 * saveGlobalPresets() writes it out, while a delete writes by itself. Complaints about bad files
 * reach the test through a print callback that collects them in m_printed.
 */
#include <fstream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Assets/PresetManager.h"
#include "Platform/System/SettingsStore.h"

namespace {

// A file that cannot be opened gives an empty string, so callers compare with text that is not
// empty to prove that the file exists.
std::string readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

// Creates missing parent folders first, since ofstream does not, and replaces a file that is
// already there. Binary mode keeps the bytes exactly as given.
void writeFile(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

class PresetManagerTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath("Norvella"); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }
    // Every manager made in a test appends to the same m_printed, so its lines add up across
    // managers unless the test clears it.
    std::unique_ptr<PresetManager> make()
    {
        return std::make_unique<PresetManager>(
            folder(), m_settings, [this](const std::string& line) { m_printed.push_back(line); });
    }
    static GlobalPreset preset(const std::string& name)
    {
        GlobalPreset p;
        p.id = Uuid::random();
        p.name = name;
        p.screenStyling.paddingPercent = 4;
        // The .25 has an exact binary form, so the time can be compared after a round trip through
        // JSON without rounding trouble.
        p.createdAt = 787654321.25;
        return p;
    }

    QTemporaryDir m_dir;
    SettingsStore m_settings { m_dir.filePath("settings.conf") };
    std::vector<std::string> m_printed;
};

} // namespace

TEST_F(PresetManagerTest, FirstStartWithoutFilesIsEmptyAndQuiet)
{
    auto manager = make();
    EXPECT_TRUE(manager->presets().empty());
    EXPECT_TRUE(manager->globalPresets().empty());
    EXPECT_TRUE(m_printed.empty());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
}

TEST_F(PresetManagerTest, SavesCompactJsonThatANewManagerReadsBackEqual)
{
    auto manager = make();
    GlobalPreset withKeys = preset("Keys");
    // A default styling still counts as present: its key must appear in the JSON, while the preset
    // without one leaves the key out altogether.
    withKeys.keystrokeOverlayStyling = KeystrokeOverlayStyling {};
    manager->appendGlobalPreset(preset("Plain"));
    manager->appendGlobalPreset(withKeys);
    manager->appendGlobalPreset(preset("Plain")); // same name: both kept
    manager->saveGlobalPresets();

    const std::string bytes = readFile(file("global-presets.json"));
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    const Json json = Json::parse(bytes);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_FALSE(json[0].contains("keystrokeOverlayStyling"));
    EXPECT_TRUE(json[1].contains("keystrokeOverlayStyling"));
    EXPECT_TRUE(json[0]["createdAt"].is_number());
    EXPECT_DOUBLE_EQ(json[0]["createdAt"].get<double>(), 787654321.25);
    const std::string id = json[0]["id"].get<std::string>();
    EXPECT_EQ(id, manager->globalPresets()[0].id.toString());
    // No lower-case hex letter may appear, so ids are written in upper case. Reading is more
    // lenient, as the lower-case case further down shows.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);

    auto reread = make();
    EXPECT_EQ(reread->globalPresets(), manager->globalPresets());
    EXPECT_TRUE(m_printed.empty());
    // Seconds since 2001: today is some 780 million seconds on.
    EXPECT_GT(presetTimeNow(), 7.0e8);
    // The upper bound catches a clock counted from 1970, which passed 1.5e9 in 2017. Counted from
    // 2001, that value is reached only in 2048.
    EXPECT_LT(presetTimeNow(), 1.5e9);
}

TEST_F(PresetManagerTest, FilesThatDoNotDecodeAreRejectedWholeWithTheirLine)
{
    const std::string id = Uuid::random().toString();
    // One key is enough for a screen styling: the second case loads with it. Leaving out the whole
    // cameraStyling object, as the third case does, is what rejects a file.
    const std::string screen = R"({"paddingPercent":2})";
    const std::string kCamera = JsonWrite::value(CameraStyling {}).dump();
    // An empty string means that the file is not written at all. The first case expects 0 presets,
    // not 1, although only its second entry has the type "window": nothing from such a file is
    // kept.
    const struct {
        const char* name;
        std::string presets; // "presets.json"
        std::string global; // "global-presets.json"
        size_t presetCount, globalCount;
        std::vector<std::string> lines;
    } cases[] = {
        { "a preset type other than screen and camera",
            "[{\"id\":\"" + id + "\",\"name\":\"a\",\"type\":\"screen\",\"createdAt\":1}," + "{\"id\":\"" + id
                + "\",\"name\":\"b\",\"type\":\"window\",\"createdAt\":1}]",
            "", 0, 0, { "[PresetManager] Failed to load presets: " } },
        { "a global preset without its keystroke styling loads", "",
            "[{\"id\":\"" + id + "\",\"name\":\"g\",\"screenStyling\":" + screen + ",\"cameraStyling\":" + kCamera
                + ",\"createdAt\":3}]",
            0, 1, {} },
        { "a global preset without cameraStyling rejects the file", "",
            "[{\"id\":\"" + id + "\",\"name\":\"g\",\"screenStyling\":" + screen + ",\"createdAt\":3}]", 0, 0,
            { "[PresetManager] Failed to load global presets: " } },
        { "lower-case ids read",
            "[{\"id\":\"" + QString::fromStdString(id).toLower().toStdString()
                + "\",\"name\":\"c\",\"type\":\"camera\",\"cameraStyling\":" + kCamera + ",\"createdAt\":1}]",
            "", 1, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case wrote, as a leftover file would be loaded by the next
        // manager and spoil its counts.
        QDir(folder()).removeRecursively();
        if (!c.presets.empty())
            writeFile(file("presets.json"), c.presets);
        if (!c.global.empty())
            writeFile(file("global-presets.json"), c.global);
        // Has to come before make(), because load errors are printed while the manager is being
        // built.
        m_printed.clear();
        auto manager = make();
        EXPECT_EQ(manager->presets().size(), c.presetCount);
        EXPECT_EQ(manager->globalPresets().size(), c.globalCount);
        // Stops the test on a mismatch, so the loop below cannot index past the end of m_printed.
        // The loop compares only the start of each line; the rest may vary with the error.
        ASSERT_EQ(m_printed.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(m_printed[i].rfind(c.lines[i], 0), 0u) << m_printed[i];
    }
}

TEST_F(PresetManagerTest, ACorruptGlobalFileIsSetAsideBeforeTheFirstSave)
{
    writeFile(file("global-presets.json"), "[{\"id\": broken");
    auto manager = make();
    ASSERT_EQ(m_printed.size(), 1u);
    manager->appendGlobalPreset(preset("New"));
    manager->saveGlobalPresets();
    // The save has to leave the unreadable bytes under the new name, and the fresh file then holds
    // just the one new preset.
    EXPECT_EQ(readFile(file("global-presets.json.unreadable")), "[{\"id\": broken");
    auto reread = make();
    ASSERT_EQ(reread->globalPresets().size(), 1u);
    EXPECT_EQ(reread->globalPresets()[0].name, "New");

    // A second bad file later does not replace the first one set aside.
    writeFile(file("global-presets.json"), "{}");
    // "{}" is valid JSON but not a list, so it is treated as unreadable too. The name
    // ".unreadable" is already taken, so this file gets ".unreadable.1".
    auto third = make();
    third->saveGlobalPresets();
    EXPECT_EQ(readFile(file("global-presets.json.unreadable")), "[{\"id\": broken");
    EXPECT_EQ(readFile(file("global-presets.json.unreadable.1")), "{}");
}

TEST_F(PresetManagerTest, DeleteRemovesOnlyThePresetsOwnImageCopy)
{
    auto manager = make();
    const QString source = m_dir.filePath("photo.png");
    writeFile(source, "png bytes");
    writeFile(m_dir.filePath("preset-images-old/photo.png"), "user's");

    GlobalPreset own = preset("Own");
    own.screenStyling.fillType = FillType::image;
    own.screenStyling.fillImagePath = source.toStdString();
    // Rewrites fillImagePath to the copy, whose name is the preset's id plus the source's
    // extension.
    manager->copyImageToPresetImages(own.screenStyling, own.id);
    const QString copy
        = QDir(manager->presetImagesFolder()).filePath(QString::fromStdString(own.id.toString()) + ".png");
    ASSERT_EQ(own.screenStyling.fillImagePath, copy.toStdString());
    ASSERT_EQ(readFile(copy), "png bytes");

    GlobalPreset outside = preset("Outside");
    outside.screenStyling.fillImagePath = m_dir.filePath("preset-images-old/photo.png").toStdString();
    GlobalPreset borrowing = preset("Borrowing"); // points at another preset's copy
    borrowing.screenStyling.fillImagePath = copy.toStdString();
    // The list is filled only after the path of "Own" was rewritten, so the stored preset names
    // the copy and not the user's photo.
    for (const GlobalPreset& p : { own, outside, borrowing })
        manager->appendGlobalPreset(p);
    manager->saveGlobalPresets();

    // These two go first, while the copy still belongs to "Own". Pointing at the copy is not
    // enough to have it deleted; it goes only with the preset whose id it carries.
    manager->deleteGlobalPreset(outside.id);
    manager->deleteGlobalPreset(borrowing.id);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("preset-images-old/photo.png")));
    EXPECT_TRUE(QFileInfo::exists(copy));
    manager->deleteGlobalPreset(own.id);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(manager->globalPresets().empty());
    // deleteGlobalPreset() saved the empty list itself; no saveGlobalPresets() call comes after
    // the deletes.
    EXPECT_EQ(readFile(file("global-presets.json")), "[]");

    // An id not in the list writes nothing.
    QFile::remove(file("global-presets.json"));
    // With the file gone, any write would create it again, so its absence shows that an unknown id
    // saves nothing.
    manager->deleteGlobalPreset(Uuid::random());
    EXPECT_FALSE(QFileInfo::exists(file("global-presets.json")));
}

TEST_F(PresetManagerTest, CopiesOnlyImageFillsAndNamesExtensionlessCopiesPng)
{
    auto manager = make();
    const QString source = m_dir.filePath("picture");
    writeFile(source, "bytes");
    const Uuid id = Uuid::random();

    ScreenStyling gradient;
    gradient.fillType = FillType::gradient;
    gradient.fillImagePath = source.toStdString();
    const ScreenStyling before = gradient;
    manager->copyImageToPresetImages(gradient, id);
    // The image path is set, but the fill is a gradient, so neither the path nor anything else in
    // the styling may change.
    EXPECT_EQ(gradient, before);

    ScreenStyling image = before;
    image.fillType = FillType::image;
    manager->copyImageToPresetImages(image, id);
    EXPECT_EQ(QFileInfo(QString::fromStdString(*image.fillImagePath)).fileName(),
        QString::fromStdString(id.toString()) + ".png");

    // The target is already there: the styling keeps its source.
    ScreenStyling again = before;
    again.fillType = FillType::image;
    // Uses the same id as the copy just made, so the target name is taken and the path must not be
    // switched to it.
    manager->copyImageToPresetImages(again, id);
    EXPECT_EQ(again.fillImagePath, before.fillImagePath);
}

TEST_F(PresetManagerTest, LastUsedStylingsRoundTripWithTheScreenCropReset)
{
    auto manager = make();
    EXPECT_FALSE(manager->loadLastUsedScreenStyling());
    ScreenStyling screen;
    screen.paddingPercent = 7;
    screen.cropRect = Rect { { 0.1, 0.1 }, { 0.8, 0.8 } };
    manager->saveLastUsedScreenStyling(screen);
    CameraStyling camera;
    camera.cornerRadius = 33;
    manager->saveLastUsedCameraStyling(camera);
    KeystrokeOverlayStyling keys;
    manager->saveLastUsedKeystrokeOverlayStyling(keys);

    auto reread = make();
    ScreenStyling expected = screen;
    // The saved crop from 0.1 with size 0.8 comes back as the full unit rectangle, while the
    // padding of 7 survives.
    expected.cropRect = Rect { { 0, 0 }, { 1, 1 } };
    EXPECT_EQ(reread->loadLastUsedScreenStyling(), expected);
    EXPECT_EQ(reread->loadLastUsedCameraStyling(), camera);
    EXPECT_EQ(reread->loadLastUsedKeystrokeOverlayStyling(), keys);

    m_settings.setValue("lastUsedCameraStyling", "{not json");
    EXPECT_FALSE(reread->loadLastUsedCameraStyling());
    // Failing to read the text must not erase or rewrite it.
    EXPECT_EQ(m_settings.value("lastUsedCameraStyling").toString(), "{not json");
}
