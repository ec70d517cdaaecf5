// Renders the keystroke, subtitle and annotation lanes to PNG files for
// review, in light and dark: selected and disabled pills, a pill being
// edited, a dense typing run, subtitle blocks (also while generating) and annotation blocks of
// each shape, two of them made at one playhead. Not a test: run it by hand, e.g.
//   QT_QPA_PLATFORM=offscreen build/tests/Editor/text_lane_screenshots /tmp/shots
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Editor/AnnotationLaneContent.h"
#include "Editor/KeystrokeLaneContent.h"
#include "Editor/SubtitleLaneContent.h"
#include "Editor/TimelinePaint.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"

namespace {

// A lane body: the faint track colour behind the lane content.
class Body : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), TimelinePaint::color(this, "windowBackgroundColor"));
        painter.fillRect(rect().adjusted(0, 4, 0, -4), TimelinePaint::color(this, "systemBlue", 0.12));
    }
};

void run(const QDir& out, const QString& suffix)
{
    Body window;
    window.resize(900, 3 * 32);
    const TimelineViewport viewport { 0, 30, 60, 2 };

    auto* keys = new KeystrokeLaneContent(&window);
    keys->setGeometry(0, 4, 900, 24);
    KeystrokeAutomationLane keyLane;
    const char* labels[] = { "Cmd+C", "Cmd+V", "Return", "Cmd+Shift+K", "A", "Space", "Delete" };
    for (int i = 0; i < 7; ++i) {
        TimelineKeystrokeEvent event;
        event.id = Uuid::random();
        event.time = 2 + i * 4;
        event.displayString = labels[i];
        event.enabled = i != 4;
        keyLane.keystrokeEvents.push_back(event);
    }
    keyLane.selectedKeystrokeId = keyLane.keystrokeEvents[1].id;
    keys->setLane(keyLane, viewport);

    auto* subtitles = new SubtitleLaneContent(&window);
    subtitles->setGeometry(0, 36, 900, 24);
    SubtitleAutomationLane subtitleLane;
    const char* texts[] = { "Welcome to the tour", "Here we open the settings and pick a theme", "Done" };
    for (int i = 0; i < 3; ++i) {
        TimelineSubtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.start = 1 + i * 9;
        subtitle.end = subtitle.start + (i == 2 ? 0.2 : 7);
        subtitle.text = texts[i];
        subtitleLane.subtitles.push_back(subtitle);
    }
    subtitleLane.selectedSubtitleId = subtitleLane.subtitles[1].id;
    subtitles->setLane(subtitleLane, viewport);

    auto* annotations = new AnnotationLaneContent(&window);
    annotations->setGeometry(0, 68, 900, 24);
    AnnotationAutomationLane annotationLane;
    const AnnotationShape shapes[] = { AnnotationShape::arrow({}, {}), AnnotationShape::rectangle({}, {}),
        AnnotationShape::text({}, {}), AnnotationShape::arrow({}, {}) };
    for (int i = 0; i < 4; ++i) {
        TimelineAnnotation annotation;
        annotation.id = Uuid::random();
        annotation.shape = shapes[i];
        annotation.start = 1 + i * 7;
        annotation.end = annotation.start + (i == 3 ? 0.5 : 5);
        annotationLane.annotations.push_back(annotation);
    }
    // One more made at the same playhead as the selected one: the two stack.
    TimelineAnnotation twin = annotationLane.annotations[1];
    twin.id = Uuid::random();
    twin.shape = AnnotationShape::arrow({}, {});
    annotationLane.annotations.push_back(twin);
    annotationLane.selectedAnnotationId = annotationLane.annotations[1].id;
    annotations->setLane(annotationLane, viewport);

    window.show();
    QCoreApplication::processEvents();
    window.grab().save(out.filePath("lanes-text" + suffix + ".png"));

    keys->startEditing(keyLane.keystrokeEvents[3].id);
    keys->editor()->setText(QStringLiteral("Cmd K"));
    subtitleLane.isGenerating = true;
    subtitles->setLane(subtitleLane, viewport);
    QCoreApplication::processEvents();
    window.grab().save(out.filePath("lanes-text-editing" + suffix + ".png"));

    // Typing at eight keys a second: the labels give way to their
    // neighbours, and the pill being edited lies above the others.
    KeystrokeAutomationLane dense;
    const char* typed[] = { "H", "e", "l", "l", "o", "Space", "Cmd+Shift+K", "Return", "Backspace", "Tab" };
    for (int i = 0; i < 240; ++i) {
        TimelineKeystrokeEvent event;
        event.id = Uuid::random();
        event.time = 0.5 + i * 0.125;
        event.displayString = typed[i % 10];
        dense.keystrokeEvents.push_back(event);
    }
    keys->setLane(dense, viewport);
    QCoreApplication::processEvents();
    window.grab().save(out.filePath("lanes-keystrokes-dense" + suffix + ".png"));
    keys->setLane(dense, TimelineViewport { 8, 4, 60, 15 });
    keys->startEditing(dense.keystrokeEvents[76].id);
    QCoreApplication::processEvents();
    window.grab().save(out.filePath("lanes-keystrokes-dense-zoomed" + suffix + ".png"));
}

} // namespace

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    QApplication app(argc, argv);
    Fonts::registerBundledFonts();
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    out.mkpath(QStringLiteral("."));
    Theme::apply(Appearance::light);
    run(out, QString());
    Theme::apply(Appearance::dark);
    run(out, QStringLiteral("-dark"));
    return 0;
}
