// The onboarding's rows and footnote for each permission state.
#include <gtest/gtest.h>

#include "RecorderUI/OnboardingModel.h"

using namespace OnboardingModel;

TEST(OnboardingModel, RowsAndFootnotePerState)
{
    const QList<Row> none = rows({});
    ASSERT_EQ(none.size(), 4);
    EXPECT_EQ(none[0],
        (Row { QStringLiteral("Camera"), QStringLiteral("Record yourself with background removal"), false,
            QStringLiteral("Grant") }));
    EXPECT_EQ(none[1],
        (Row {
            QStringLiteral("Microphone"), QStringLiteral("Narrate your recording"), false, QStringLiteral("Grant") }));
    EXPECT_EQ(none[2],
        (Row { QStringLiteral("Accessibility"), QStringLiteral("Auto-zoom to your clicks"), false,
            QStringLiteral("Grant") }));
    EXPECT_EQ(none[3],
        (Row { QStringLiteral("Screen Recording"), QStringLiteral("Grant in System Settings, then relaunch Norvella"),
            false, QStringLiteral("Open Settings") }));
    EXPECT_EQ(footnote(false, false), QStringLiteral("Grant screen recording permission and relaunch to continue"));
    EXPECT_EQ(footnote(false, true), QStringLiteral("Grant screen recording permission and relaunch to continue"));

    Flags screenOnly;
    screenOnly.hasPermission = true;
    const QList<Row> granted = rows(screenOnly);
    EXPECT_TRUE(granted[3].granted);
    EXPECT_EQ(granted[3].description, QStringLiteral("Capture your screen"));
    EXPECT_FALSE(granted[0].granted || granted[1].granted || granted[2].granted);
    EXPECT_EQ(
        footnote(true, false), QStringLiteral("Free to record and edit \u00B7 Sign in later to export and share"));
    EXPECT_EQ(footnote(true, true), std::nullopt);

    Flags all { true, true, true, true };
    for (const Row& row : rows(all))
        EXPECT_TRUE(row.granted) << row.title.toStdString();
}
