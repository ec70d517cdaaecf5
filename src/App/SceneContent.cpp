/*
 * Builds plain labelled widgets and packs their builders into a SceneContent as lambdas. Each view
 * starts from one helper that stacks a heading and an optional detail text; the sheets add a Done
 * button, onboarding a start button, and the recording view a status line that follows the
 * recorder's signals. No widget exists until a factory is called, and each call makes a fresh one
 * under the parent it is given.
 */
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/RecorderControl.h"
#include "App/SceneContent.h"

namespace {

// The box gets a QVBoxLayout, and callers rely on that exact type when they cast box->layout() to
// append rows. A default-constructed QSize is (-1, -1) and therefore invalid, so leaving out
// `minimum` leaves the box without a minimum size. An empty detail creates no second label, so no
// blank line is left under the heading.
QWidget* message(const QString& title, const QString& detail, QWidget* parent, QSize minimum = {})
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title, box);
    QFont font = heading->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (!detail.isEmpty()) {
        auto* text = new QLabel(detail, box);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(text);
    }
    if (minimum.isValid())
        box->setMinimumSize(minimum);
    return box;
}

// The button only calls `dismiss`; the widget does not close itself. `dismiss` must hold a
// callable, since invoking an empty std::function throws.
QWidget* sheet(const QString& title, const QString& detail, const std::function<void()>& dismiss, QWidget* parent)
{
    auto* box = message(title, detail, parent, QSize(360, 160));
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), box);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, box, [dismiss] { dismiss(); });
    row->addWidget(done);
    // addLayout() belongs to the box layouts and not to QLayout, hence the cast; it holds as long
    // as message() installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    return box;
}

} // namespace

SceneContent SceneContent::placeholders()
{
    SceneContent content;
    content.onboarding
        = [](RecorderControl&, AccountControl&, WindowOpener&, std::function<void()> onComplete, QWidget* parent) {
              auto* box = message(QStringLiteral("Welcome to Norvella"),
                  QStringLiteral("Record your screen, camera and voice."), parent, QSize(600, 160));
              auto* row = new QHBoxLayout;
              row->addStretch();
              auto* start = new QPushButton(QStringLiteral("Get Started"), box);
              start->setDefault(true);
              // `onComplete` is captured by value because the click comes long after this factory
              // has returned.
              QObject::connect(start, &QPushButton::clicked, box, [onComplete] { onComplete(); });
              row->addWidget(start);
              row->addStretch();
              static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
              return box;
          };
    content.recording
        = [](RecorderControl& recorder, AccountControl&, UpdaterViewModel*, WindowOpener&, QWidget* parent) {
              auto* box = message(QStringLiteral("Norvella"), QString(), parent, QSize(600, 120));
              auto* status = new QLabel(box);
              status->setAlignment(Qt::AlignCenter);
              status->setForegroundRole(QPalette::PlaceholderText);
              // Recording takes precedence over permission: hasPermission() is consulted only when
              // nothing is being recorded. The recorder is captured by reference, which works
              // because the later calls come from its own signals.
              auto update = [status, &recorder] {
                  status->setText(recorder.isRecording()
                          ? QStringLiteral("Recording: ") + recorder.elapsedTimeString()
                          : (recorder.hasPermission() ? QStringLiteral("Ready to record")
                                                      : QStringLiteral("Screen recording is not available")));
              };
              // The signals report later changes only, so without this first call the label would
              // stay blank until one of them fired.
              update();
              // The label is the context object of these connections, so Qt drops them when the
              // view is destroyed and the captured `status` pointer is not used afterwards.
              QObject::connect(&recorder, &RecorderControl::phaseChanged, status, update);
              QObject::connect(&recorder, &RecorderControl::elapsedTimeStringChanged, status, update);
              QObject::connect(&recorder, &RecorderControl::hasPermissionChanged, status, update);
              box->layout()->addWidget(status);
              return box;
          };
    content.timeline = [](const QUrl& sessionFolder, RecorderControl&, WindowOpener&, QWidget* parent) {
        return message(QDir(sessionFolder.toLocalFile()).dirName(),
            QDir::toNativeSeparators(sessionFolder.toLocalFile()), parent, QSize(960, 600));
    };
    content.myVideos = [](AccountControl&, QWidget* parent) {
        return message(QStringLiteral("My Videos"), QStringLiteral("Sign in to see the videos you have shared."),
            parent, QSize(640, 420));
    };
    content.accountSheet = [](AccountControl&, std::function<void()> dismiss, QWidget* parent) {
        return sheet(QStringLiteral("Account"), QStringLiteral("Signing in is not available yet."), dismiss, parent);
    };
    content.bugReportSheet = [](AccountControl&, std::function<void()> dismiss, QWidget* parent) {
        return sheet(
            QStringLiteral("Report Bug"), QStringLiteral("Bug reports are not available yet."), dismiss, parent);
    };
    return content;
}
