/*
 * Checks how the click and keystroke catalogs work out the active pack from two sources: an id in
 * the settings and files under a cache folder. Each test puts a value in the store, builds a
 * catalog on it, then compares the catalog's answers with the store and the disk. Nothing is
 * downloaded, so cached files are written by hand.
 */
#include <fstream>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Platform/System/SettingsStore.h"

namespace {
class PackCatalogTest : public ::testing::Test {
protected:
    // The fetcher is empty and the cursor cache null, which is enough while no test installs a
    // pack.
    AssetCatalogServices services() { return { &m_settings, m_dir.filePath("Norvella"), {}, nullptr }; }
    QString cache(const QString& relative) const { return m_dir.filePath("Norvella/" + relative); }
    void touch(const QString& relative)
    {
        QDir().mkpath(QFileInfo(cache(relative)).absolutePath());
        std::ofstream(cache(relative).toStdString()) << "bytes";
    }

    // Must stay above m_settings, whose initializer takes its path from this folder.
    QTemporaryDir m_dir;
    SettingsStore m_settings { m_dir.filePath("Norvella.conf") };
};
} // namespace

TEST_F(PackCatalogTest, AStoredIdOfOneOrMoreIsActiveWithOrWithoutItsFiles)
{
    const struct {
        QVariant stored;
        // The last case holds an invalid QVariant, which stands for a key that is absent.
        std::optional<qint64> active;
    } cases[] = { { 7, 7 }, { 0, std::nullopt }, { -3, std::nullopt }, { "x", std::nullopt }, { {}, std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        for (const char* key : { "clickSoundPackId", "soundPackId" }) {
            // The store outlives each case, so without the remove the last case would still read
            // "x" from the one before.
            if (c.stored.isValid())
                m_settings.setValue(key, c.stored);
            else
                m_settings.remove(key);
        }
        ClickSoundPackCatalog clicks(services());
        SoundPackCatalog sounds(services());
        EXPECT_EQ(clicks.activePackId(), c.active);
        EXPECT_EQ(sounds.activePackId(), c.active);
        EXPECT_FALSE(clicks.activeClickSoundURL());
        EXPECT_TRUE(QFileInfo(cache("click-sound-packs")).isDir());
        EXPECT_TRUE(QFileInfo(cache("sound-packs")).isDir());
    }
}

TEST_F(PackCatalogTest, TheActiveClickIsTheCachedFileOnlyWhileItExists)
{
    m_settings.setValue("clickSoundPackId", 4);
    ClickSoundPackCatalog catalog(services());
    EXPECT_FALSE(catalog.activeClickSoundURL());
    // The catalog built before this file existed must find it, so the lookup has to happen at call
    // time.
    touch("click-sound-packs/4/click.wav");
    EXPECT_EQ(catalog.activeClickSoundURL(), cache("click-sound-packs/4/click.wav"));

    QSignalSpy changed(&catalog, &PackCatalog::activePackIdChanged);
    catalog.setActivePackId(9);
    EXPECT_EQ(m_settings.value("clickSoundPackId").toLongLong(), 9);
    EXPECT_FALSE(catalog.activeClickSoundURL());
    catalog.deactivate();
    EXPECT_FALSE(m_settings.contains("clickSoundPackId"));
    EXPECT_FALSE(catalog.activePackId());
    // One signal for the change from 4 to 9 and one for deactivate(); the spy was attached after
    // construction.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(QFileInfo::exists(cache("click-sound-packs/4/click.wav")));
}

TEST_F(PackCatalogTest, TheKeystrokePackFolderFollowsTheActiveIdAndDeactivateKeepsFiles)
{
    touch("sound-packs/12/key.wav");
    std::ofstream(cache("sound-packs/12/manifest.json").toStdString())
        << R"({"sounds":[{"soundType":"key","soundUrl":"https://example.invalid/key.wav"}]})";
    m_settings.setValue("soundPackId", 12);
    SoundPackCatalog catalog(services());
    EXPECT_EQ(catalog.activePackId(), 12);
    EXPECT_EQ(catalog.activePackFolder(), cache("sound-packs/12"));
    catalog.deactivate();
    EXPECT_FALSE(catalog.activePackFolder());
    EXPECT_FALSE(m_settings.contains("soundPackId"));
    EXPECT_TRUE(QFileInfo::exists(cache("sound-packs/12/key.wav")));

    // A manifest that does not read leaves the stored id active all the same.
    std::ofstream(cache("sound-packs/12/manifest.json").toStdString()) << "{";
    // deactivate() removed the key, so it is stored again before the second catalog is built.
    m_settings.setValue("soundPackId", 12);
    SoundPackCatalog again(services());
    EXPECT_EQ(again.activePackId(), 12);
}
