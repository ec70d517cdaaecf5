// The window list: its view model over fake services (filtering, thumbnails
// by index, errors, refresh, permission) and the sheet's states, choices and
// how its texts read.
#include <atomic>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Platform/Ui/Theme.h"
#include "RecorderUI/Pickers/WindowListPicker.h"
#include "Support/TestHome.h"
#include "Support/TextContrast.h"

namespace {

// Takes a size alone, as the position plays no part in the list. The pid stands for another
// process, so the filter for our own windows does not apply.
WindowInfo window(uint32_t id, QSizeF size, QString title = QStringLiteral("Doc"))
{
    WindowInfo w;
    w.id = id;
    w.frame = QRectF(QPointF(10, 10), size);
    w.title = std::move(title);
    w.applicationName = QStringLiteral("Editor");
    w.processId = 999999;
    return w;
}

// The functions handed out by services() keep a pointer to this object, so it has to be declared
// before the model or sheet that uses them. The mutex guards `content` and `failing` where those
// functions read them. The tests change `content` between loads, not during one.
struct FakeServices {
    std::mutex mutex;
    std::expected<ShareableContent, CaptureError> content = ShareableContent {};
    std::set<uint32_t> failing;
    // Atomic because it is raised before the mutex is taken and read by the test without it.
    std::atomic<int> captures { 0 };
    bool permitted = true;

    WindowPickerServices services()
    {
        WindowPickerServices s;
        s.fetchContent = [this] {
            std::lock_guard lock(mutex);
            return content;
        };
        s.captureImage = [this](const WindowInfo& w, QSize size) -> std::expected<QImage, CaptureError> {
            ++captures;
            std::lock_guard lock(mutex);
            if (failing.count(w.id))
                return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
            // The picture has exactly the requested size, so a thumbnail's size shows what the
            // model asked for.
            QImage image(size, QImage::Format_RGB32);
            // The id is stored in the red channel, which lets a test tell whose picture a row got.
            // Ids must stay within 0 to 255 for this.
            image.fill(QColor::fromRgb(int(w.id), 0, 0));
            return image;
        };
        s.hasScreenCapturePermission = [this] { return permitted; };
        s.applicationIcon = [](const WindowInfo&) { return QIcon(); };
        return s;
    }
};

bool loadAndWait(WindowPickerViewModel& model)
{
    int finished = 0;
    // Connected before loadWindows() so that an early signal counts too. It is cut again before
    // returning, because the lambda refers to the local counter and the model lives on to load
    // again.
    auto connection = QObject::connect(&model, &WindowPickerViewModel::loadFinished, [&] { ++finished; });
    model.loadWindows();
    const bool ok = processEventsUntil([&] { return finished > 0; });
    QObject::disconnect(connection);
    return ok;
}

} // namespace

TEST(WindowPickerViewModel, ListsWindowsWithThumbnailsInTheirOwnRows)
{
    FakeServices fake;
    ShareableContent content;
    // Window 2 is 99 wide and gets no row, so the rows are 1, 3 and 4. The gap shows whether
    // pictures are matched to the filtered rows or to the positions in the fetched list.
    content.windows
        = { window(1, { 400, 150 }), window(2, { 99, 400 }), window(3, { 100, 300 }), window(4, { 100, 100 }) };
    fake.content = content;
    fake.failing = { 4 };
    WindowPickerViewModel model(fake.services());
    EXPECT_TRUE(model.isLoading()); // a new sheet starts loading
    int published = 0;
    QObject::connect(&model, &WindowPickerViewModel::windowsChanged, [&] { ++published; });
    ASSERT_TRUE(loadAndWait(model));
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(published, 1); // once, after every thumbnail
    ASSERT_EQ(model.windows().size(), 3u);
    EXPECT_EQ(model.windows()[0].id(), 1u);
    EXPECT_EQ(model.windows()[0].thumbnail->size(), QSize(200, 75));
    EXPECT_EQ(model.windows()[0].thumbnail->pixelColor(0, 0).red(), 1);
    EXPECT_EQ(model.windows()[1].id(), 3u);
    EXPECT_EQ(model.windows()[1].thumbnail->size(), QSize(50, 150));
    // Red 3 in the second row: the picture belongs to window 3. Matching by the unfiltered
    // position would put the wrong picture, or none, here.
    EXPECT_EQ(model.windows()[1].thumbnail->pixelColor(0, 0).red(), 3);
    EXPECT_EQ(model.windows()[2].id(), 4u);
    // A failed capture costs the row its picture, not its place in the list, and it does not make
    // the load fail.
    EXPECT_FALSE(model.windows()[2].thumbnail); // its capture failed
}

TEST(WindowPickerViewModel, ErrorKeepsTheOldListAndRefreshClearsItAtOnce)
{
    FakeServices fake;
    ShareableContent content;
    content.windows = { window(1, { 400, 300 }) };
    fake.content = content;
    WindowPickerViewModel model(fake.services());
    ASSERT_TRUE(loadAndWait(model));
    // Set after the first load has finished, so the second load is the one that meets the error.
    fake.content = std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, {} });
    ASSERT_TRUE(loadAndWait(model));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to fetch windows: ")));
    EXPECT_GT(model.errorMessage()->size(), QStringLiteral("Failed to fetch windows: ").size());
    // The window from the first load is still listed: a failed fetch sets the message and leaves
    // the rows alone.
    EXPECT_EQ(model.windows().size(), 1u);

    fake.content = ShareableContent {};
    model.loadWindows();
    // Checked without running the event loop, since loadWindows() itself sets the loading state
    // and drops the old message. Otherwise the old error would stay up during the refresh.
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    EXPECT_TRUE(model.windows().empty());
}

TEST(WindowPickerViewModel, NoThumbnailIsTakenWithoutScreenCapturePermission)
{
    FakeServices fake;
    fake.permitted = false;
    ShareableContent content;
    content.windows = { window(1, { 400, 300 }), window(2, { 500, 300 }) };
    fake.content = content;
    WindowPickerViewModel model(fake.services());
    ASSERT_TRUE(loadAndWait(model));
    ASSERT_EQ(model.windows().size(), 2u);
    EXPECT_FALSE(model.windows()[0].thumbnail);
    EXPECT_FALSE(model.windows()[1].thumbnail);
    // The capture function is not called at all. Missing thumbnails alone would not show this, as
    // failed captures look the same.
    EXPECT_EQ(fake.captures.load(), 0);
}

TEST(WindowPickerSheet, ShowsEachStateAndHandsOnOneChoice)
{
    FakeServices fake;
    ShareableContent content;
    // The first window has no title, to see its row take the application's name.
    content.windows = { window(1, { 400, 300 }, QString()), window(2, { 500, 300 }) };
    fake.content = content;
    std::vector<uint32_t> chosen;
    int dismissed = 0;
    WindowPicker picker(
        fake.services(), [&](const WindowInfo& w) { chosen.push_back(w.id); }, [&] { ++dismissed; });
    EXPECT_EQ(picker.size(), QSize(450, 400));
    EXPECT_EQ(picker.body(), WindowPicker::Body::loading);
    picker.show();
    EXPECT_EQ(picker.bodyText(), QStringLiteral("Loading windows..."));
    ASSERT_TRUE(processEventsUntil([&] { return picker.body() == WindowPicker::Body::list; }));
    ASSERT_EQ(picker.rows().size(), 2);
    EXPECT_EQ(picker.rows()[0]->accessibleName(), QStringLiteral("Editor")); // untitled: the application's name

    // Three clicks with no event loop between them, as from an impatient user. The first one
    // decides: its window is handed on and the sheet dismissed once, and the others are ignored
    // although the rows still exist.
    picker.rows()[1]->click();
    picker.rows()[1]->click();
    picker.rows()[0]->click();
    EXPECT_EQ(chosen, (std::vector<uint32_t> { 2 }));
    EXPECT_EQ(dismissed, 1);
}

TEST(WindowPickerSheet, EmptyErrorAndCancel)
{
    FakeServices fake;
    int selected = 0;
    int dismissed = 0;
    WindowPicker picker(
        fake.services(), [&](const WindowInfo&) { ++selected; }, [&] { ++dismissed; });
    picker.show();
    // The fake starts out with content that has no windows, so this load succeeds and leads to the
    // empty state, not to the error.
    ASSERT_TRUE(processEventsUntil([&] { return picker.body() != WindowPicker::Body::loading; }));
    EXPECT_EQ(picker.body(), WindowPicker::Body::empty);
    EXPECT_EQ(picker.bodyText(), QStringLiteral("No windows available"));

    fake.content = std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, {} });
    picker.refreshButton()->click();
    // The click switches to loading at once. The wait below relies on that: with the old state
    // still showing, it would return immediately and check the wrong body.
    EXPECT_EQ(picker.body(), WindowPicker::Body::loading);
    ASSERT_TRUE(processEventsUntil([&] { return picker.body() != WindowPicker::Body::loading; }));
    EXPECT_EQ(picker.body(), WindowPicker::Body::error);
    EXPECT_TRUE(picker.bodyText().startsWith(QStringLiteral("Failed to fetch windows: ")));

    // Cancel carries Ctrl+Escape; the second check rules out plain Escape.
    EXPECT_EQ(picker.cancelButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Escape));
    EXPECT_NE(picker.cancelButton()->shortcut(), QKeySequence(Qt::Key_Escape));
    picker.cancelButton()->click();
    EXPECT_EQ(dismissed, 1);
    // Cancel dismisses the sheet without handing on a window.
    EXPECT_EQ(selected, 0);
}

// Read from the sheet's pixels in light and dark, and in each after a switch
// made while the sheet is open: the title, "Refresh" (in the accent),
// "Cancel", the empty state's text and its icon, and in each row the
// application's name and the window's size under the title.
TEST(WindowPickerSheet, EveryTextReadsInBothAppearances)
{
    // The test changes the application's appearance, which other tests in the same process would
    // inherit, so the palette is put back at the end.
    const QPalette before = QGuiApplication::palette();
    // The sheet is built under `built` and read under `shown`. Where they differ, colours fixed at
    // construction show up as unreadable text.
    struct Case {
        const char* name;
        Appearance built;
        Appearance shown;
    };
    const Case cases[] = {
        { "light", Appearance::light, Appearance::light },
        { "dark", Appearance::dark, Appearance::dark },
        { "dark after a switch while open", Appearance::light, Appearance::dark },
        { "light after a switch while open", Appearance::dark, Appearance::light },
    };
    for (const Case& c : cases) {
        const char* name = c.name;
        // The empty text with its icon and the rows never show together, so each appearance needs
        // two sheets.
        for (const bool empty : { true, false }) {
            Theme::apply(c.built);
            FakeServices fake;
            ShareableContent content;
            if (!empty)
                content.windows = { window(1, { 400, 300 }, QStringLiteral("Notes")), window(2, { 500, 300 }) };
            fake.content = content;
            WindowPicker picker(
                fake.services(), [](const WindowInfo&) {}, [] {});
            picker.show();
            ASSERT_TRUE(processEventsUntil([&] { return picker.body() != WindowPicker::Body::loading; }));
            const QFont refreshFont = picker.refreshButton()->font();
            Theme::apply(c.shown);
            // Lets the change of palette reach the widgets and the repaints run before any pixel
            // is read.
            ASSERT_TRUE(processEventsUntilIdle());
            // Recoloured, "Refresh" keeps the sheet's type.
            EXPECT_EQ(picker.refreshButton()->font(), refreshFont)
                << name << ": " << qPrintable(picker.refreshButton()->font().toString()) << " where it was "
                << qPrintable(refreshFont.toString());
            const std::vector<TextContrast::Reading> faint = TextContrast::unreadable(&picker);
            EXPECT_TRUE(faint.empty()) << name << ":\n" << TextContrast::describe(faint);
            const QPixmap shown = picker.grab();
            if (empty) {
                // The icon above "No windows available": a picture, so 3:1.
                QLabel* icon = nullptr;
                // The pixmap sets the icon apart from the text labels, and isVisibleTo() passes
                // over labels hidden in this state.
                for (QLabel* label : picker.findChildren<QLabel*>())
                    if (!label->pixmap().isNull() && label->isVisibleTo(&picker))
                        icon = label;
                ASSERT_TRUE(icon && !icon->pixmap().isNull()) << name;
                TextContrast::Reading reading = TextContrast::readWidget(shown, &picker, icon);
                reading.text = QStringLiteral("the empty state's icon");
                EXPECT_GE(reading.contrast, 3.0) << name << ": " << TextContrast::describe({ reading });
            }
            for (WindowRow* row : picker.rows()) {
                // The lower half of the text column, right of the thumbnail
                // and left of the chevron: the two secondary lines.
                const QRect lines(142, row->height() / 2 - 2, row->width() - 142 - 40, row->height() / 2 - 8);
                const QPoint at = row->mapTo(&picker, QPoint());
                // The grabbed picture is in device pixels while widget geometry is not. At a ratio
                // of 2 a strip starting at x = 142 begins at pixel 284, so both corner and size
                // are scaled.
                const double scale = shown.devicePixelRatio();
                TextContrast::Reading reading
                    = TextContrast::read(shown.toImage(), QRect((lines.topLeft() + at) * scale, lines.size() * scale));
                // A reading taken from a bare rectangle has no widget to name it, so the row's
                // name is filled in for the failure message.
                reading.text = row->accessibleName() + QStringLiteral(" (details)");
                EXPECT_GE(reading.contrast, TextContrast::kReadable)
                    << name << ": " << TextContrast::describe({ reading });
            }
        }
    }
    QGuiApplication::setPalette(before);
}
