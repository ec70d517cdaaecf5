// The onboarding's rows and footnote for each permission state.
#include <gtest/gtest.h>

#include "RecorderUI/OnboardingModel.h"

using namespace OnboardingModel;

TEST(OnboardingModel, RowsAndFootnotePerState)
{
    using State = CaptureDeviceAccess::State;
    const QList<Row> none = rows({});
    ASSERT_EQ(none.size(), 4);
    // Nothing here is granted: the screen says what it checks.
    EXPECT_EQ(header(), QStringLiteral("Norvella checks what it can record on this computer."));
    // No camera and no microphone connected: said so, not "refused", and
    // looked for again on request.
    EXPECT_EQ(none[0],
        (Row {
            QStringLiteral("Camera"), QStringLiteral("No camera connected"), false, QStringLiteral("Check Again") }));
    EXPECT_EQ(none[1],
        (Row { QStringLiteral("Microphone"), QStringLiteral("No microphone connected"), false,
            QStringLiteral("Check Again") }));
    // Nothing is granted on Linux: without a display both X rows say it
    // cannot be reached; only the screen's row offers to look again.
    EXPECT_EQ(none[2],
        (Row { QStringLiteral("Accessibility"),
            QStringLiteral("Keystrokes are read from the X server, which cannot be reached"), false, QString(),
            QStringLiteral("Nothing to grant") }));
    EXPECT_EQ(none[3],
        (Row { QStringLiteral("Screen Recording"),
            QStringLiteral("The display cannot be reached. Norvella records an X11 session."), false,
            QStringLiteral("Check Again") }));
    // Looking again and finding nothing new says so, row by row.
    Flags checkedAgain;
    checkedAgain.checkedDisplayAgain = checkedAgain.checkedCameraAgain = checkedAgain.checkedMicrophoneAgain = true;
    const QList<Row> again = rows(checkedAgain);
    EXPECT_EQ(again[0].description, QStringLiteral("Checked again: no camera is connected."));
    EXPECT_EQ(again[1].description, QStringLiteral("Checked again: no microphone is connected."));
    EXPECT_EQ(again[3].description,
        QStringLiteral("Checked again: the display still cannot be reached. Norvella records an X11 session."));
    EXPECT_EQ(footnote(false, false), QStringLiteral("Norvella can continue once it reaches the display"));
    EXPECT_EQ(footnote(false, true), QStringLiteral("Norvella can continue once it reaches the display"));
    for (const Row& row : none) {
        EXPECT_FALSE(row.description.contains(QStringLiteral("System Settings"))) << row.title.toStdString();
        EXPECT_NE(row.control, QStringLiteral("Open Settings")) << row.title.toStdString();
        EXPECT_NE(row.control, QStringLiteral("Grant")) << row.title.toStdString();
    }

    Flags screenOnly;
    screenOnly.hasPermission = true;
    const QList<Row> granted = rows(screenOnly);
    EXPECT_TRUE(granted[3].granted);
    EXPECT_EQ(granted[3].description, QStringLiteral("Capture your screen"));
    EXPECT_EQ(granted[3].grantedText, QStringLiteral("Granted"));
    // Keystrokes come from the display that answers: nothing to grant,
    // whatever the keystroke switch says.
    EXPECT_TRUE(granted[2].granted);
    EXPECT_EQ(granted[2].description, QStringLiteral("Keystrokes are read from the X server"));
    EXPECT_EQ(granted[2].grantedText, QStringLiteral("Nothing to grant"));
    EXPECT_FALSE(granted[0].granted || granted[1].granted);
    EXPECT_EQ(
        footnote(true, false), QStringLiteral("Free to record and edit \u00B7 Sign in later to export and share"));
    EXPECT_EQ(footnote(true, true), std::nullopt);

    // Refused: the row says what to do here, and again after a look.
    Flags refused;
    refused.camera = { State::refused, QStringLiteral("Add your user to the group \u201Cvideo\u201D.") };
    EXPECT_EQ(rows(refused)[0],
        (Row { QStringLiteral("Camera"), QStringLiteral("Add your user to the group \u201Cvideo\u201D."), false,
            QStringLiteral("Check Again") }));
    refused.checkedCameraAgain = true;
    EXPECT_EQ(rows(refused)[0].description,
        QStringLiteral("Checked again: still no access. Add your user to the group \u201Cvideo\u201D."));

    Flags all { true, { State::usable, {} }, { State::usable, {} }, true };
    all.checkedCameraAgain = true; // a camera found by looking again is simply there
    const QList<Row> usable = rows(all);
    for (const Row& row : usable)
        EXPECT_TRUE(row.granted) << row.title.toStdString();
    EXPECT_EQ(usable[0].description, QStringLiteral("Record yourself with background removal"));
    EXPECT_EQ(usable[1].description, QStringLiteral("Narrate your recording"));
}
