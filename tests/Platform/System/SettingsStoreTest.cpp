/*
 * Checks that settings outlive the store that wrote them, that changes are signalled by key, and
 * that the application's folders lie under the home folder. Each test creates its TestHome first
 * and takes its paths from it.
 */
#include <gtest/gtest.h>

#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"
#include "Support/TestHome.h"

TEST(SettingsStoreTest, ValuesSurviveANewStoreOnTheSameFile)
{
    TestHome home;
    const QString file = home.filePath("defaults.conf");
    {
        // The first store is destroyed at the end of this scope, so the second can only get its
        // values from the file.
        SettingsStore store(file);
        EXPECT_FALSE(store.boolValue("hasCompletedOnboarding"));
        EXPECT_EQ(store.stringValue("appearancePreference", "system"), "system");
        store.setValue("hasCompletedOnboarding", true);
        store.setValue("appearancePreference", "dark");
        // Quotes, commas and a non-ASCII letter must come back unchanged through the file's own
        // escaping.
        store.setValue("lastUsedScreenStyling", QString::fromUtf8("{\"padding\":0.1,\"note\":\"é\"}"));
    }
    SettingsStore again(file);
    EXPECT_TRUE(again.boolValue("hasCompletedOnboarding"));
    EXPECT_EQ(again.stringValue("appearancePreference"), "dark");
    EXPECT_EQ(again.stringValue("lastUsedScreenStyling"), QString::fromUtf8("{\"padding\":0.1,\"note\":\"é\"}"));
    again.remove("appearancePreference");
    EXPECT_FALSE(again.contains("appearancePreference"));
}

TEST(SettingsStoreTest, ChangedIsEmittedPerKey)
{
    TestHome home;
    SettingsStore store(home.filePath("d.conf"));
    QStringList keys;
    QObject::connect(&store, &SettingsStore::changed, &store, [&](const QString& k) { keys << k; });
    store.setValue("cursorPackId", 3);
    store.remove("cursorPackId");
    // Removing a key is signalled just like setting it, so a listener must read the store to tell
    // them apart.
    EXPECT_EQ(keys, (QStringList { "cursorPackId", "cursorPackId" }));
}

TEST(PathsTest, FoldersFollowHome)
{
    TestHome home;
    EXPECT_EQ(Paths::recordingsFolder(), home.path() + "/Videos/Norvella");
    EXPECT_EQ(Paths::applicationDataFolder(), home.path() + "/.local/share/Norvella");
    EXPECT_EQ(Paths::dotNorvellaFolder(), home.path() + "/.norvella");
}
