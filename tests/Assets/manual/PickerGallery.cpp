// Renders the pack pickers (cursor, keystroke sound, click sound) and the
// background image picker against a loopback fake of the service, in light and
// dark, to PNG files for review: the ring on the active choice, a spinner on a
// pack being installed and a background downloading, previews and thumbnails,
// a name that needs two lines, the wallpaper tile and the "Blur" row. Not run
// by CTest.
//
//   picker_gallery <output folder>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "Assets/BackgroundCatalog.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "Inspector/ImagePickerSection.h"
#include "Inspector/PackPicker.h"
#include "Platform/System/FakeDesktopPicture.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/Ui/Theme.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// Makes a PNG in memory, blending diagonally from one colour to the other. QImage starts with
// undefined pixels, but the gradient fills the whole rectangle, so no clearing is needed.
QByteArray picturePng(QColor from, QColor to)
{
    QImage image(320, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // Ends painting before the image is encoded; otherwise the painter would stay active on it
    // until the function returns.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Draws a pointer as a PNG of 32 by 32, the size the cursor list below states for it.
QByteArray arrowPng(QColor color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    // Needed here because the polygon covers only part of the image, and the pixels around it
    // would otherwise be undefined.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPolygon(QPolygonF({ { 6, 3 }, { 6, 27 }, { 12, 21 }, { 17, 30 }, { 21, 28 }, { 16, 19 }, { 25, 19 } }));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// Sets up the fake replies first, then the catalogs, then runs one pass per appearance: build a
// window, wait for its content, make the choices in the light pass, and save a picture. Catalogs
// and styling live outside the loop, so choices made in the light pass, and the two transfers left
// hanging, carry over to the dark one.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    TestHome home;
    // Both services are declared before the network manager and the catalogs, so they are
    // destroyed after them.
    FakeHttpService service;
    FakeHttpService slow; // never answers while held: a pack stays "installing"
    // The origin is known only at run time, so it is spliced into the JSON replies below.
    const QByteArray o = service.origin().toUtf8();
    service.on("GET", "/red.png", FakeHttpService::Reply { 200, arrowPng(QColor(230, 60, 60)) });
    service.on("GET", "/blue.png", FakeHttpService::Reply { 200, arrowPng(QColor(40, 110, 240)) });
    // The third pack has no cursors and thus no preview, which is why the wait in the loop expects
    // 3 packs but 2 previews.
    service.on("GET", "/api/cursor-packs",
        FakeHttpService::json(200,
            "[{\"id\":1,\"name\":\"Crimson\",\"cursors\":[{\"cursorType\":\"arrow\",\"imageUrl\":\"" + o
                + "/red.png\",\"width\":32,\"height\":32,\"hotspotX\":0,\"hotspotY\":0}]},"
                + "{\"id\":2,\"name\":\"Ocean Blue Large Pointers\",\"cursors\":[{\"cursorType\":\"arrow\","
                + "\"imageUrl\":\"" + o + "/blue.png\",\"width\":32,\"height\":32,\"hotspotX\":0,\"hotspotY\":0}]},"
                + "{\"id\":3,\"name\":\"No Preview\",\"cursors\":[]}]"));
    service.on("GET", "/api/sound-packs",
        FakeHttpService::json(200,
            "[{\"id\":1,\"name\":\"Typewriter\",\"sounds\":[]},{\"id\":2,\"name\":\"Mechanical keyboard with "
            "clicky blue switches\",\"sounds\":[]},{\"id\":3,\"name\":\"Soft\",\"sounds\":[]}]"));
    // "Tick" points at the slow service and "Pop" at the normal one, so one install can finish
    // while the other hangs.
    service.on("GET", "/api/click-sound-packs",
        FakeHttpService::json(200,
            "[{\"id\":1,\"name\":\"Pop\",\"soundUrl\":\"" + o
                + "/pop.wav\"},{\"id\":2,\"name\":\"Tick\",\"soundUrl\":\"" + slow.origin().toUtf8()
                + "/tick.wav\"}]"));
    service.on("GET", "/pop.wav", FakeHttpService::Reply { 200, "RIFF" });
    // The second background takes its thumbnail from the normal service and its full image from
    // the slow one. Its tile can therefore show a picture while the download is still pending.
    service.on("GET", "/api/backgrounds",
        FakeHttpService::json(200,
            "[{\"id\":1,\"name\":\"Dunes\",\"tags\":[],\"imageUrl\":\"" + o + "/bg/1.png\",\"thumbUrl\":\"" + o
                + "/bg/1.png\",\"width\":320,\"height\":200},{\"id\":2,\"name\":\"Deep Ocean Twilight\",\"tags\":[],"
                + "\"imageUrl\":\"" + slow.origin().toUtf8() + "/bg/2.png\",\"thumbUrl\":\"" + o
                + "/bg/2.png\",\"width\":320,\"height\":200},{\"id\":3,\"name\":\"Forest\",\"tags\":[],\"imageUrl\":\""
                + o + "/bg/3.png\",\"thumbUrl\":\"" + o + "/bg/3.png\",\"width\":320,\"height\":200}]"));
    service.on(
        "GET", "/bg/1.png", FakeHttpService::Reply { 200, picturePng(QColor(240, 200, 120), QColor(200, 110, 60)) });
    service.on(
        "GET", "/bg/2.png", FakeHttpService::Reply { 200, picturePng(QColor(20, 40, 120), QColor(120, 60, 160)) });
    service.on("GET", "/bg/3.png", FakeHttpService::Reply { 200, picturePng(QColor(40, 120, 60), QColor(10, 60, 30)) });
    const QString wallpaper = home.filePath("wallpaper.png");
    {
        // The inner block closes the file, so all bytes are on disk before its path is handed to
        // the fake desktop.
        QFile file(wallpaper);
        file.open(QIODevice::WriteOnly);
        file.write(picturePng(QColor(90, 160, 230), QColor(230, 120, 170)));
    }
    FakeDesktopPicture desktop;
    desktop.setPictureForEveryScreen(wallpaper);

    QNetworkAccessManager network;
    SettingsStore settings(home.filePath("Norvella.conf"));
    CursorImageCache cursors(nullptr);
    AssetCatalogServices services { &settings, home.filePath("Norvella"),
        AssetFetcher(&network, { service.origin(), service.origin() }), &cursors };
    CursorPackCatalog cursorCatalog(services);
    SoundPackCatalog soundCatalog(services);
    ClickSoundPackCatalog clickCatalog(services);
    BackgroundCatalog backgrounds(services);
    ScreenStyling styling;
    styling.fillType = FillType::image;
    styling.imageBlurRadius = 20;
    ImagePickerSection::Services imageServices;
    imageServices.catalog = &backgrounds;
    imageServices.desktopPicture = &desktop;
    // One fixed screen stands in for the real ones, so the pictures do not depend on the monitor
    // of the machine.
    imageServices.screens = [] { return std::vector<DesktopScreen> { { "screen", QSizeF(1920, 1080), true } }; };

    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        // The theme is set before the widgets are built, so they start out in the right
        // appearance.
        Theme::apply(appearance);
        QWidget window;
        window.setFixedWidth(280);
        // The layout and the pickers are children of the window, which deletes them when it goes
        // out of scope at the end of each pass.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(16);
        layout->addWidget(makeCursorPackPicker(cursorCatalog, {}, &window));
        layout->addWidget(makeSoundPackPicker(soundCatalog, {}, &window));
        layout->addWidget(makeClickSoundPackPicker(clickCatalog, {}, &window));
        auto* images = new ImagePickerSection(
            Binding<ScreenStyling>::over(styling), QSizeF(1920, 1080), {}, imageServices, &window);
        layout->addWidget(images);
        layout->addStretch();
        window.setAutoFillBackground(true);
        window.show();
        // The replies need the event loop, and the choices below index into these lists, so the
        // lists have to be filled first.
        processEventsUntil([&] {
            return cursorCatalog.packs().size() == 3 && cursorCatalog.previews().size() == 2
                && backgrounds.thumbnails().size() == 3 && soundCatalog.packs().size() == 3
                && clickCatalog.packs().size() == 2;
        });
        if (appearance == Appearance::light) {
            QCoro::waitFor(cursorCatalog.activate(cursorCatalog.packs()[1]));
            soundCatalog.setActivePackId(2);
            QCoro::waitFor(clickCatalog.activate(clickCatalog.packs()[0]));
            // Comes after "Pop" has finished and before "Tick" starts. Held earlier or later it
            // would not matter to "Pop", which uses the other service, but "Tick" could finish if
            // it started first.
            slow.hold();
            clickCatalog.activate(clickCatalog.packs()[1]); // stays installing
            // The first background does not touch the slow service, so waiting for it ends even
            // though that one is held. Waiting for the second in the same way would block, so it
            // is only started.
            QCoro::waitFor(images->applyRemote(backgrounds.backgrounds()[0]));
            images->applyRemote(backgrounds.backgrounds()[1]); // stays downloading
        }
        // The predicate is never true, so this simply runs the event loop until the limit of 300
        // is used up and late updates can settle.
        processEventsUntil([] { return false; }, 300);
        // A top-level window does not follow its content's height for width.
        window.setFixedHeight(window.layout()->totalHeightForWidth(280));
        // Lets the window take its new height and lay itself out again before it is captured.
        processEventsUntil([] { return false; }, 100);
        const QString name = appearance == Appearance::light ? "pack-pickers-light.png" : "pack-pickers-dark.png";
        window.grab().save(QDir(out).filePath(name));
    }
    // Lets the held replies go before the objects above are destroyed.
    slow.release();
    return 0;
}
