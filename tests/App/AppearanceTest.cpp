/*
 * Checks the appearance preference from its stored text to the colours on screen. The first test
 * covers parsing alone; the next two run a whole application and compare settings, menu marks and
 * the global palette after a choice or at start. The last needs no application: it draws a menu in
 * each appearance and measures its pixels.
 */
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include "App/AppStyle.h"
#include "App/AppearancePreference.h"
#include "App/MenuBarView.h"
#include "App/MenuCommands.h"
#include "AppFixture.h"
#include "Platform/Ui/Theme.h"

TEST(AppearanceTest, RawValuesAndStoredText)
{
    using namespace AppearancePreferences;
    EXPECT_EQ(allCases(),
        (QList<AppearancePreference> {
            AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark }));
    // Each row gives a text, its strict parse and its lenient reading. Matching is exact, so a
    // capital letter or a trailing space fails the strict parse, and the lenient reading falls
    // back to system.
    const std::tuple<const char*, std::optional<AppearancePreference>, AppearancePreference> cases[] = {
        { "system", AppearancePreference::system, AppearancePreference::system },
        { "light", AppearancePreference::light, AppearancePreference::light },
        { "dark", AppearancePreference::dark, AppearancePreference::dark },
        { "Dark", std::nullopt, AppearancePreference::system },
        { "", std::nullopt, AppearancePreference::system },
        { "dark ", std::nullopt, AppearancePreference::system },
    };
    for (const auto& [text, parsed, stored] : cases) {
        EXPECT_EQ(fromRawValue(text), parsed) << text;
        EXPECT_EQ(fromStored(text), stored) << text;
    }
    // Each case has to survive the trip to text and back, or a saved choice would be lost on the
    // next read.
    for (AppearancePreference preference : allCases())
        EXPECT_EQ(fromRawValue(rawValue(preference)), preference);
    EXPECT_EQ(displayName(AppearancePreference::system), "System");
    EXPECT_EQ(displayName(AppearancePreference::light), "Light");
    EXPECT_EQ(displayName(AppearancePreference::dark), "Dark");
}

TEST(AppearanceTest, MenuMarksTheChoiceAndThePaletteFollows)
{
    AppFixture f;
    MenuCommands& menus = *f.app().menuCommands();
    // Collects the text of every choice that has an icon, so a missing mark or two marks at once
    // fail the comparison as well as a wrong one.
    auto marked = [&] {
        QStringList result;
        for (const char* id : { "appearance.system", "appearance.light", "appearance.dark" }) {
            if (!menus.action(id)->icon().isNull())
                result << menus.action(id)->text();
        }
        return result;
    };
    auto window = [] { return QGuiApplication::palette().color(QPalette::Window); };

    EXPECT_EQ(marked(), QStringList { "System" }) << "first launch";
    // Written straight to the settings, past the menu. "Dark" is the menu's label, while the
    // stored form is "dark", so it must not count as a choice.
    f.settings->setValue("appearancePreference", "Dark");
    EXPECT_EQ(marked(), QStringList { "System" }) << "unrecognised text reads as system";
    EXPECT_EQ(f.app().appearance(), AppearancePreference::system);

    // Triggering the action takes the same path as a user's click. Setting, mark and palette are
    // checked with no event processing in between, so all must have changed by the time trigger()
    // returns.
    menus.action("appearance.dark")->trigger();
    EXPECT_EQ(f.settings->stringValue("appearancePreference"), "dark");
    EXPECT_EQ(marked(), QStringList { "Dark" });
    EXPECT_EQ(window(), Theme::color("windowBackgroundColor", Appearance::dark));

    menus.action("appearance.light")->trigger();
    EXPECT_EQ(f.settings->stringValue("appearancePreference"), "light");
    EXPECT_EQ(window(), Theme::color("windowBackgroundColor", Appearance::light));

    menus.action("appearance.system")->trigger();
    EXPECT_EQ(f.settings->stringValue("appearancePreference"), "system");
    EXPECT_EQ(marked(), QStringList { "System" });
    // The expected colour is asked for at run time, because the system appearance depends on the
    // desktop the test runs on.
    EXPECT_EQ(window(), Theme::color("windowBackgroundColor", Theme::systemAppearance()));
}

TEST(AppearanceTest, StoredChoiceAppliesAtStartAndSparesTheTrayMenu)
{
    {
        AppFixture::Options options;
        // Starting is held back so that the preference is already in the settings when start()
        // runs.
        options.start = false;
        AppFixture f(options);
        f.settings->setValue("appearancePreference", "dark");
        f.app().start();
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
            Theme::color("windowBackgroundColor", Appearance::dark));
        EXPECT_EQ(f.app().menuBarView() != nullptr, true);
        // The application is dark by now, yet the tray menu must match the desktop's palette
        // rather than the application's.
        EXPECT_EQ(f.app().desktopPalette().color(QPalette::Window),
            f.app().menuBarView()->menu()->palette().color(QPalette::Window))
            << "the menu-bar extra follows the desktop";
    }
}

// A menu's separator stands out from the menu's background in both
// appearances, also after a switch at run time.
TEST(AppearanceTest, MenuSeparatorsShowInBothAppearances)
{
    // Declared before the menu so that it is destroyed after it: setStyle() does not take
    // ownership.
    AppStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenu menu;
    menu.setStyle(&style);
    menu.addAction(QStringLiteral("Reset to Default"));
    QAction* separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Save Current as Preset..."));
    // Light comes twice, so the switch is tried in both directions on the same menu.
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        menu.popup(QPoint(0, 0));
        // Lets pending palette and layout events reach the menu before it is drawn.
        QCoreApplication::processEvents();
        const QImage image = menu.grab().toImage();
        const QRect line = menu.actionGeometry(separator);
        // The line runs through the middle of the separator's row.
        const int background = image.pixelColor(line.center().x(), line.top()).lightness();
        int contrast = 0;
        // Looks at three rows, as the line may fall a pixel off the centre, and keeps the largest
        // difference. With a background of 240 and rows of 240, 200 and 240 the contrast is 40,
        // which passes; the absolute value lets the line be lighter or darker.
        for (int y = line.center().y() - 1; y <= line.center().y() + 1; ++y)
            contrast = std::max(contrast, std::abs(image.pixelColor(line.center().x(), y).lightness() - background));
        EXPECT_GE(contrast, 30) << (appearance == Appearance::dark ? "dark" : "light");
    }
}
