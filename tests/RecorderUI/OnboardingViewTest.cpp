// The onboarding over a recording controller with faked services: the rows
// say what Linux needs, every button they show does something visible,
// every text reads at 4.5:1 or more in both appearances, and no text leaves
// its last word alone on a line.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "OnboardingSetUp.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/WrappingLabel.h"
#include "Support/TestHome.h"
#include "Support/TextContrast.h"

namespace {

QStringList visibleTexts(const QWidget& view)
{
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>())
        texts.append(label->text());
    for (const QPushButton* button : view.findChildren<QPushButton*>())
        texts.append(button->text());
    return texts;
}

} // namespace

TEST(OnboardingViewTest, RowsSayWhatLinuxNeedsAndTheirButtonsShowAResult)
{
    TestHome home;
    OnboardingSetUp setUp(home.path(), { .displayReachable = false, .readsKeystrokes = false });
    RecorderFixture& fixture = setUp.fixture;
    OnboardingView& view = *setUp.view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // No display: neither row sends the person to settings that do not exist.
    for (const QString& text : visibleTexts(view)) {
        EXPECT_FALSE(text.contains(QStringLiteral("System Settings"))) << text.toStdString();
        EXPECT_NE(text, QStringLiteral("Open Settings"));
    }
    EXPECT_TRUE(visibleTexts(view).contains(OnboardingModel::header()));
    EXPECT_FALSE(visibleTexts(view).contains(QStringLiteral("Grant"))) << "nothing here is granted";
    EXPECT_EQ(view.rowButton(2), nullptr) << "nothing to grant, nothing to press";
    QPushButton* check = view.rowButton(3);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Check Again"));
    EXPECT_EQ(view.shownRows()[3].description,
        QStringLiteral("The display cannot be reached. Norvella records an X11 session."));

    // Looking again while the display is still out of reach says so.
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(view.shownRows()[3].description.startsWith(
        QStringLiteral("Checked again: the display still cannot be reached.")));
    EXPECT_FALSE(view.getStartedButton()->isEnabled());
    // The rebuilt rows are on screen at once, not a turn of the event loop
    // later, and the longer texts wrap within the view's width.
    EXPECT_TRUE(view.rowButton(OnboardingView::kScreenRecordingRow)->isVisible());
    EXPECT_EQ(view.width(), OnboardingView::kWidth);

    // Once it answers, the screen and the keystrokes are there, whatever the
    // keystroke switch says.
    fixture.permissions.screen = true;
    QTest::mouseClick(view.rowButton(3), Qt::LeftButton);
    const QList<OnboardingModel::Row> rows = view.shownRows();
    EXPECT_TRUE(rows[3].granted);
    EXPECT_TRUE(rows[2].granted);
    EXPECT_EQ(rows[2].description, QStringLiteral("Keystrokes are read from the X server"));
    EXPECT_TRUE(visibleTexts(view).contains(QStringLiteral("Nothing to grant")));
    EXPECT_TRUE(view.getStartedButton()->isEnabled());
}

TEST(OnboardingViewTest, ARowWithNoDeviceLooksAgainAndSaysSo)
{
    TestHome home;
    OnboardingSetUp setUp(home.path(),
        { .camera = CaptureDeviceAccess { CaptureDeviceAccess::State::noneConnected, {} },
            .microphone = CaptureDeviceAccess { CaptureDeviceAccess::State::noneConnected, {} } });
    RecorderFixture& fixture = setUp.fixture;
    OnboardingView& view = *setUp.view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    for (int row : { OnboardingView::kCameraRow, OnboardingView::kMicrophoneRow }) {
        QPushButton* check = view.rowButton(row);
        ASSERT_NE(check, nullptr) << row;
        EXPECT_EQ(check->text(), QStringLiteral("Check Again"));
        const QString before = view.shownRows()[row].description;
        QTest::mouseClick(check, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return view.shownRows()[row].description != before; }))
            << "the press changed nothing a person can see";
        EXPECT_TRUE(view.shownRows()[row].description.startsWith(QStringLiteral("Checked again:")));
        EXPECT_TRUE(visibleTexts(view).contains(view.shownRows()[row].description));
    }
    // A camera plugged in since is simply there.
    fixture.permissions.camera = { CaptureDeviceAccess::State::usable, {} };
    QTest::mouseClick(view.rowButton(OnboardingView::kCameraRow), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return view.shownRows()[OnboardingView::kCameraRow].granted; }));
    EXPECT_EQ(view.shownRows()[OnboardingView::kCameraRow].description,
        QStringLiteral("Record yourself with background removal"));
}

// Read from the view's pixels: the green "Granted" and "Nothing to grant",
// the rows' descriptions, the header and the footnote, in light, in dark and
// in light again after a switch at run time.
TEST(OnboardingViewTest, EveryTextReadsInBothAppearances)
{
    const QPalette before = QGuiApplication::palette();
    TestHome home;
    for (const bool reachable : { false, true }) {
        Theme::apply(Appearance::light);
        OnboardingSetUp setUp(home.path(),
            { .displayReachable = reachable,
                .camera = CaptureDeviceAccess { CaptureDeviceAccess::State::noneConnected, {} } });
        OnboardingView& view = *setUp.view;
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
            Theme::apply(appearance);
            QCoreApplication::processEvents();
            const std::vector<TextContrast::Reading> readings = TextContrast::readAll(&view);
            EXPECT_GE(readings.size(), 8u);
            EXPECT_TRUE(TextContrast::unreadable(&view).empty())
                << (appearance == Appearance::dark ? "dark:\n" : "light:\n")
                << TextContrast::describe(TextContrast::unreadable(&view));
            if (reachable)
                EXPECT_TRUE(std::any_of(readings.begin(), readings.end(),
                    [](const auto& r) { return r.text == QStringLiteral("Nothing to grant"); }));
        }
    }
    QGuiApplication::setPalette(before);
}

// At the view's width, in every state the texts can take: no wrapped text
// leaves its last word alone on a line, no line is wider than its label, no
// word is lost to the wrap, and every text that does not wrap fits on its
// one line.
TEST(OnboardingViewTest, NoTextEndsWithOneWordAloneOnALine)
{
    TestHome home;
    const auto check = [](const OnboardingView& view, const char* state) {
        int wrapped = 0;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisibleTo(&view))
                continue;
            const QFontMetricsF metrics(label->font());
            const qreal width = label->contentsRect().width();
            const std::string text = label->text().toStdString();
            if (!label->wordWrap()) {
                EXPECT_LE(metrics.horizontalAdvance(label->text()), width + 0.5) << state << ": " << text;
                continue;
            }
            const auto* wrapping = qobject_cast<const WrappingLabel*>(label);
            ASSERT_NE(wrapping, nullptr) << state << ": " << text;
            const QStringList lines = wrapping->shownLines();
            ++wrapped;
            // Every character kept, in order.
            const auto bare
                = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))).toStdString(); };
            EXPECT_EQ(bare(lines.join(QString())), bare(label->text())) << state;
            for (const QString& line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << state << ": " << line.toStdString();
            if (lines.size() > 1)
                EXPECT_TRUE(lines.back().contains(u' '))
                    << state << ": \"" << lines.join(QStringLiteral(" / ")).toStdString() << "\"";
        }
        EXPECT_GE(wrapped, 5) << state; // the header, four descriptions, the footnote when shown
    };

    for (const bool reachable : { false, true }) {
        OnboardingSetUp setUp(home.path(),
            { .displayReachable = reachable,
                .camera = CaptureDeviceAccess { CaptureDeviceAccess::State::noneConnected, {} } });
        OnboardingView& view = *setUp.view;
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        check(view, reachable ? "reachable" : "unreachable");
        view.checkDisplayAgain();
        view.checkCameraAgain();
        ASSERT_TRUE(processEventsUntil([&] {
            return view.shownRows()[OnboardingView::kCameraRow].description.startsWith(QStringLiteral("Checked again"));
        }));
        check(view, reachable ? "reachable, checked again" : "unreachable, checked again");
    }

    // Camera and sound card refused to this user: the rows carry the advice
    // the system's own check words, which takes several lines.
    OnboardingSetUp setUp(home.path(), { .devicesRefusedToThisUser = true });
    OnboardingView& view = *setUp.view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.shownRows()[OnboardingView::kCameraRow].granted, false);
    check(view, "refused");
    view.checkCameraAgain();
    view.checkMicrophoneAgain();
    ASSERT_TRUE(processEventsUntil([&] {
        return view.shownRows()[OnboardingView::kMicrophoneRow].description.startsWith(QStringLiteral("Checked again"));
    }));
    check(view, "refused, checked again");
}
