/*
 * Shows the export or share form and drives a run from it. The choices live in m_options and the
 * run's state in the ExportRunController. A picker, checkbox or slider writes its choice to
 * m_options and then calls refresh(), which sets the widgets again from both sources, as it also
 * does on signals of the run and the account. While refresh() works, m_refreshing keeps the
 * checkbox and slider handlers from writing back. Starting passes through canStart(): an upload
 * begins at once, a local export asks for a file first.
 */
#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "Cloud/AccountControl.h"
#include "Cloud/Views/CloudViewStyle.h"
#include "Editor/ExportSheet/ExportOptionsSheet.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "Inspector/InspectorDivider.h"
#include "Inspector/SegmentedPicker.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Paths.h"
#include "Platform/Ui/Icons.h"

namespace {
using CloudViewStyle::TextStyle;

// Stands for "no preset" in the picker, whose tags are ints; it must differ from every
// ExportPreset value cast to int.
constexpr int kCustomTag = -1;
// Steps of the integer bars and sliders: one step is 0.1 percent of the whole range.
constexpr int kBarSteps = 1000;

// The summary box: a rounded fill, orange over the upload limit, gray otherwise.
class SummaryBox : public QFrame {
public:
    using QFrame::QFrame;
    // Set by refresh(), which then asks for a repaint; changing the flag alone draws nothing.
    bool overLimit = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint, so no colour is kept from an earlier appearance.
        QColor fill
            = CloudViewStyle::color(*this, overLimit ? QStringLiteral("systemOrange") : QStringLiteral("systemGray"));
        // One tenth opaque, which leaves the text laid over the fill readable.
        fill.setAlphaF(0.1f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};

// The parent owns the label. Labels made here with an empty text get theirs in refresh().
QLabel* label(const QString& text, TextStyle style, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* result = new QLabel(text, parent);
    result->setFont(CloudViewStyle::textFont(style, weight));
    return result;
}

// The colour is looked up once, at the call, for this widget. Calling again replaces it, as
// refresh() does when the export row turns green.
void setColor(QWidget* widget, const QString& colorName)
{
    CloudViewStyle::setTextColor(*widget, CloudViewStyle::color(*widget, colorName));
}

// A control's label colour while enabled; disabled, it keeps the style's own.
void setEnabledColor(QWidget* widget, const QString& colorName)
{
    const QColor color = CloudViewStyle::color(*widget, colorName);
    QPalette palette = widget->palette();
    // Widgets and styles differ in the palette role they draw text with, so the three text roles
    // get the same colour.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::ButtonText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(palette);
}

QLabel* symbolLabel(const QString& symbol, const QString& colorName, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    // The symbol is fixed at creation: 14 by 14 pixels in a 16 by 16 label, in the colour looked
    // up on the parent at that moment.
    icon->setPixmap(Icons::symbol(symbol, CloudViewStyle::color(*parent, colorName)).pixmap(14, 14));
    icon->setFixedSize(16, 16);
    return icon;
}

QProgressBar* progressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // QProgressBar counts in integers, so barValue() scales progress fractions to this range.
    bar->setRange(0, kBarSteps);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

int barValue(float progress)
{
    // Values outside 0 to 1 are clamped before scaling, and the fraction of a step is cut off: 0.5
    // gives 500, 0.4567 gives 456 and 1.2 gives 1000.
    return static_cast<int>(std::clamp(double(progress), 0.0, 1.0) * kBarSteps);
}

QString secondsText(double seconds)
{
    // One decimal, rounded by the format: 12.34 becomes "12.3s".
    return QString::asprintf("%.1f", seconds) + QStringLiteral("s");
}
} // namespace

// Builds the widgets once, connects the outside signals and then fills the widgets in. The run and
// the account are optional services: without a run the sheet stays idle and cannot start, and
// without an account an upload cannot start.
ExportOptionsSheet::ExportOptionsSheet(
    ExportOptions options, Services services, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_services(std::move(services))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("ExportOptionsSheet"));
    // Must come before the first refresh(), which uses the widgets without a null check; only the
    // title field and the mute checkboxes are tested there.
    build();
    if (m_services.run) {
        ExportRunController* run = m_services.run;
        // Each of these signals leads to a full refresh() rather than to a change of one widget,
        // so it does not matter in which order they arrive.
        connect(run, &ExportRunController::exportStateChanged, this, &ExportOptionsSheet::refresh);
        connect(run, &ExportRunController::uploadedBytesChanged, this, &ExportOptionsSheet::refresh);
        connect(run, &ExportRunController::isRunningChanged, this, &ExportOptionsSheet::refresh);
        // m_onExportComplete is read when the signal arrives, so it can be set after the sheet is
        // made.
        connect(run, &ExportRunController::exportCompleted, this, [this](const QString& path) {
            if (m_onExportComplete)
                m_onExportComplete(path);
        });
    }
    // Signing in or out changes what canStart() returns for an upload.
    if (m_services.account)
        connect(m_services.account, &AccountControl::isAuthenticatedChanged, this, &ExportOptionsSheet::refresh);
    refresh();
}

ExportOptionsSheet::~ExportOptionsSheet() = default;

ExportState ExportOptionsSheet::exportState() const
{
    // Without a run service the sheet counts as idle, so callers need not test the pointer to read
    // the state.
    return m_services.run ? m_services.run->exportState() : ExportState::idle();
}

bool ExportOptionsSheet::isBusy() const
{
    return exportState().isBusy();
}

// The one rule for starting: it enables the start button and is asked again by startExport() and
// runExport(). A finished state blocks a start just as a busy one does.
bool ExportOptionsSheet::canStart() const
{
    const ExportState state = exportState();
    if (state.isBusy() || state.isFinished() || !m_services.run)
        return false;
    // A run still reading the token or creating the upload shows no state yet;
    // a second one must not start beside it.
    if (m_services.run->isRunning())
        return false;
    // A local export needs neither an account nor the size check.
    if (m_options.context() == ExportContext::localExport)
        return true;
    // An upload needs all three: a size within the limit, an account service and a signed-in user.
    return !m_options.isOverUploadLimit() && m_services.account && m_services.account->isAuthenticated();
}

// Makes a checkbox and stores it in the caller's member through the reference, so that refresh()
// can set it later. The title doubles as the object name. The toggled signal also fires for
// setChecked(), which is why m_refreshing is tested before the choice is written.
QWidget* ExportOptionsSheet::toggleRow(QCheckBox*& box, const QString& title, std::function<void(bool)> onToggle)
{
    box = new QCheckBox(title, this);
    box->setObjectName(title);
    box->setFont(CloudViewStyle::textFont(TextStyle::body));
    connect(box, &QCheckBox::toggled, this, [this, onToggle](bool on) {
        if (m_refreshing)
            return;
        // The choice is stored before refresh() runs, since it may show, hide or disable other
        // rows.
        onToggle(on);
        refresh();
    });
    return box;
}

// Puts a caption and a slider into one row widget, so that refresh() can hide both at once. The
// caller's member gets the slider through the reference. The slider counts from 0 to kBarSteps
// while onCommit takes a fraction: 250 is passed on as 0.25.
QWidget* ExportOptionsSheet::volumeRow(QSlider*& slider, const QString& caption, std::function<void(float)> onCommit)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    row->setObjectName(caption);
    // The left indent sets the row off from the checkbox above, to which it belongs.
    layout->setContentsMargins(20, 0, 0, 0);
    auto* text = label(caption, TextStyle::caption, row);
    setColor(text, QStringLiteral("secondaryLabelColor"));
    layout->addWidget(text);
    slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(0, kBarSteps);
    slider->setMaximumWidth(120);
    slider->setAccessibleName(caption);
    // One drag is one change: the value is taken when the knob is let go.
    slider->setTracking(false);
    // The setValue() calls in refresh() emit this signal too; the flag keeps them from being taken
    // for a change by the user.
    connect(slider, &QSlider::valueChanged, this, [this, onCommit](int value) {
        if (m_refreshing)
            return;
        onCommit(float(value) / kBarSteps);
        refresh();
    });
    layout->addWidget(slider);
    layout->addStretch();
    return row;
}

// Adds the sections from top to bottom, so the order of the calls is the order on the sheet. The
// progress area lies between the options and the buttons.
void ExportOptionsSheet::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    // Ties the sheet's size to the layout's size hint: it grows and shrinks as refresh() shows and
    // hides rows, and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    buildHeader(layout);
    buildTitleSection(layout);
    buildPresetSection(layout);
    buildSummaryBox(layout);
    buildAdvancedSection(layout);
    buildEffectsSection(layout);
    buildMuteSection(layout);
    buildProgressArea(layout);
    buildButtons(layout);
    addShortcuts();
}

bool ExportOptionsSheet::isUpload() const
{
    return m_options.context() == ExportContext::upload;
}

void ExportOptionsSheet::buildHeader(QVBoxLayout* layout)
{
    // A QLabel without a buddy shows a single ampersand as it is, unlike the start button's text.
    m_header = label(
        isUpload() ? QStringLiteral("Export & Share") : QStringLiteral("Export Recording"), TextStyle::headline, this);
    m_header->setAlignment(Qt::AlignCenter);
    // The sheet's width: the layout keeps the sheet as small as its content.
    m_header->setFixedWidth(kWidth - 40);
    layout->addWidget(m_header);
}

void ExportOptionsSheet::buildTitleSection(QVBoxLayout* layout)
{
    // A local export has no title, so no field is made; refresh() tests m_titleField before it
    // uses it.
    if (!isUpload())
        return;
    m_titleSection = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(m_titleSection);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    auto* caption = label(QStringLiteral("Title"), TextStyle::caption, m_titleSection);
    setColor(caption, QStringLiteral("secondaryLabelColor"));
    titleLayout->addWidget(caption);
    m_titleField = new QLineEdit(m_titleSection);
    m_titleField->setObjectName(QStringLiteral("title"));
    m_titleField->setPlaceholderText(QStringLiteral("Recording title"));
    m_titleField->setText(m_options.uploadTitle);
    m_titleField->setAccessibleName(QStringLiteral("Title"));
    // textEdited reports typing only, not setText(), so refresh() can write the field without
    // coming back here. The title affects no other widget, so no refresh() follows.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) { m_options.uploadTitle = text; });
    titleLayout->addWidget(m_titleField);
    layout->addWidget(m_titleSection);
}

void ExportOptionsSheet::buildPresetSection(QVBoxLayout* layout)
{
    auto* section = new QWidget(this);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(4);
    auto* caption = label(QStringLiteral("Preset"), TextStyle::caption, section);
    setColor(caption, QStringLiteral("secondaryLabelColor"));
    sectionLayout->addWidget(caption);
    // Starts empty: each refresh() gives it the options, the current tag and the handler.
    m_presetPicker = new SegmentedPicker({}, section);
    m_presetPicker->setObjectName(QStringLiteral("preset"));
    m_presetPicker->setAccessibleName(QStringLiteral("Preset"));
    sectionLayout->addWidget(m_presetPicker);
    layout->addWidget(section);
}

void ExportOptionsSheet::buildSummaryBox(QVBoxLayout* layout)
{
    // The casts of m_summaryBox in refresh() and summaryIsOverLimit() rely on this being a
    // SummaryBox.
    auto* box = new SummaryBox(this);
    m_summaryBox = box;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    boxLayout->setSpacing(6);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(4);
    auto* sizeCaption = label(QStringLiteral("Est. file size:"), TextStyle::body, box);
    setColor(sizeCaption, QStringLiteral("secondaryLabelColor"));
    m_likelySize = label({}, TextStyle::body, box, QFont::Medium);
    m_likelySize->setObjectName(QStringLiteral("likelySize"));
    m_upperSize = label({}, TextStyle::body, box);
    m_upperSize->setObjectName(QStringLiteral("upperSize"));
    setColor(m_upperSize, QStringLiteral("secondaryLabelColor"));
    sizeRow->addWidget(sizeCaption);
    sizeRow->addWidget(m_likelySize);
    sizeRow->addWidget(m_upperSize);
    sizeRow->addStretch();
    boxLayout->addLayout(sizeRow);
    m_summaryLine = label({}, TextStyle::caption, box);
    setColor(m_summaryLine, QStringLiteral("secondaryLabelColor"));
    boxLayout->addWidget(m_summaryLine);
    // A widget around icon and text, so that one setVisible() covers both.
    m_limitWarning = new QWidget(box);
    m_limitWarning->setObjectName(QStringLiteral("limitWarning"));
    auto* warningLayout = new QHBoxLayout(m_limitWarning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    warningLayout->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("systemOrange"), m_limitWarning));
    auto* warning = label(QStringLiteral("Exceeds 2 GB upload limit. Reduce resolution, quality, or frame rate."),
        TextStyle::caption, m_limitWarning);
    // Without wrapping, the long sentence would widen the sheet, whose size follows its content.
    warning->setWordWrap(true);
    setColor(warning, QStringLiteral("systemOrangeText"));
    warningLayout->addWidget(warning, 1);
    boxLayout->addWidget(m_limitWarning);
    layout->addWidget(box);
}

void ExportOptionsSheet::buildAdvancedSection(QVBoxLayout* layout)
{
    auto* group = new QWidget(this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    m_advancedButton = new QToolButton(group);
    m_advancedButton->setObjectName(QStringLiteral("advanced"));
    m_advancedButton->setText(QStringLiteral("Advanced"));
    m_advancedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedButton->setAutoRaise(true);
    m_advancedButton->setFont(CloudViewStyle::textFont(TextStyle::body));
    // Only the flag changes here; refresh() turns the arrow and shows or hides the content.
    connect(m_advancedButton, &QToolButton::clicked, this, [this] {
        m_options.showAdvanced = !m_options.showAdvanced;
        refresh();
    });
    groupLayout->addWidget(m_advancedButton);
    m_advancedContent = new QWidget(group);
    auto* content = new QVBoxLayout(m_advancedContent);
    content->setContentsMargins(0, 6, 0, 0);
    content->setSpacing(10);
    // The pickers' options and actions are set by refresh().
    auto addRow = [&](const QString& title, SegmentedPicker*& picker) {
        // The picker reference names a member pointer, so each call fills in the member that
        // refresh() uses later. The fixed label width lines the three pickers up.
        auto* row = new QHBoxLayout;
        auto* rowLabel = label(title, TextStyle::body, m_advancedContent);
        rowLabel->setFixedWidth(80);
        row->addWidget(rowLabel);
        picker = new SegmentedPicker({}, m_advancedContent);
        picker->setAccessibleName(title);
        picker->setObjectName(title);
        row->addWidget(picker, 1);
        content->addLayout(row);
    };
    addRow(QStringLiteral("Resolution"), m_resolutionPicker);
    addRow(QStringLiteral("Quality"), m_qualityPicker);
    addRow(QStringLiteral("Frame Rate"), m_frameRatePicker);
    groupLayout->addWidget(m_advancedContent);
    layout->addWidget(group);
}

void ExportOptionsSheet::buildEffectsSection(QVBoxLayout* layout)
{
    auto* section = new QWidget(this);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(8);
    sectionLayout->addWidget(new InspectorDivider(section));
    sectionLayout->addWidget(
        toggleRow(m_zoomToggle, QStringLiteral("Apply zoom effects"), [this](bool on) { m_options.applyZoom = on; }));
    sectionLayout->addWidget(toggleRow(m_clickIndicatorsToggle, QStringLiteral("Show click indicators"),
        [this](bool on) { m_options.applyClickIndicators = on; }));
    sectionLayout->addWidget(toggleRow(m_clickSoundsToggle, QStringLiteral("Include click sounds"),
        [this](bool on) { m_options.includeClickSounds = on; }));
    // Each volume row directly follows the checkbox of its sound, and refresh() shows it only
    // while that sound is in use.
    m_clickVolumeRow
        = volumeRow(m_clickVolume, QStringLiteral("Click volume"), [this](float v) { m_options.clickVolume = v; });
    sectionLayout->addWidget(m_clickVolumeRow);
    sectionLayout->addWidget(toggleRow(m_keystrokeToggle, QStringLiteral("Keystroke sounds"),
        [this](bool on) { m_options.includeKeystrokeSounds = on; }));
    m_keystrokeVolumeRow = volumeRow(
        m_keystrokeVolume, QStringLiteral("Keystroke volume"), [this](float v) { m_options.keystrokeVolume = v; });
    sectionLayout->addWidget(m_keystrokeVolumeRow);
    layout->addWidget(section);
}

void ExportOptionsSheet::buildMuteSection(QVBoxLayout* layout)
{
    const SessionInfo& session = m_options.sessionInfo();
    // With none of the three tracks there is no section, and so no lone divider either.
    if (!(session.hasSystemAudio || session.hasMic || session.hasCamera))
        return;
    m_muteSection = new QWidget(this);
    m_muteSection->setObjectName(QStringLiteral("muteSection"));
    auto* muteLayout = new QVBoxLayout(m_muteSection);
    muteLayout->setContentsMargins(0, 0, 0, 0);
    muteLayout->setSpacing(8);
    muteLayout->addWidget(new InspectorDivider(m_muteSection));
    // A checkbox is made only for a track the session has, so refresh() tests each of the three
    // pointers before use.
    if (session.hasSystemAudio)
        muteLayout->addWidget(toggleRow(m_muteSystemAudio, QStringLiteral("Mute system audio"),
            [this](bool on) { m_options.muteSystemAudio = on; }));
    if (session.hasMic)
        muteLayout->addWidget(
            toggleRow(m_muteMic, QStringLiteral("Mute microphone"), [this](bool on) { m_options.muteMic = on; }));
    if (session.hasCamera)
        muteLayout->addWidget(
            toggleRow(m_muteCamera, QStringLiteral("Mute camera"), [this](bool on) { m_options.muteCamera = on; }));
    layout->addWidget(m_muteSection);
}

void ExportOptionsSheet::buildButtons(QVBoxLayout* layout)
{
    layout->addStretch(0);
    auto* buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    // Keeps Cancel from becoming a dialog's default button when it gets the focus; Return belongs
    // to the start button.
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &ExportOptionsSheet::cancelAndDismiss);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    // Button texts take a single ampersand as the mark of a shortcut letter, so it is doubled to
    // show one.
    m_startButton = new QPushButton(isUpload() ? QStringLiteral("Export && Share") : QStringLiteral("Export"), this);
    m_startButton->setObjectName(QStringLiteral("start"));
    m_startButton->setDefault(true);
    connect(m_startButton, &QPushButton::clicked, this, &ExportOptionsSheet::startExport);
    buttons->addWidget(m_startButton);
    layout->addLayout(buttons);
}

void ExportOptionsSheet::addShortcuts()
{
    // Escape is "Cancel" (it stops a run), Return is the start button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Active wherever the focus is within the sheet's window, the title field included.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ExportOptionsSheet::cancelAndDismiss);
    // Return is the main key and Enter the one on the keypad; Qt tells them apart, so each needs
    // its own shortcut.
    for (int key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* start = new QShortcut(QKeySequence(key), this);
        start->setContext(Qt::WindowShortcut);
        connect(start, &QShortcut::activated, this, [this] {
            // The shortcut belongs to the sheet, not to the button, and would otherwise fire with
            // the button hidden or disabled.
            if (m_startButton->isVisible() && m_startButton->isEnabled())
                startExport();
        });
    }
}

// Builds the boxes for the run's states one under the other and leaves it to refresh() to show the
// fitting one. The click handlers fetch the state when clicked instead of capturing it, as the
// boxes are made only once and the state changes after that.
void ExportOptionsSheet::buildProgressArea(QVBoxLayout* layout)
{
    const QString secondary = QStringLiteral("secondaryLabelColor");
    // Local export.
    m_localProgress = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_localProgress);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_localBar = progressBar(m_localProgress);
        column->addWidget(m_localBar);
        m_localText = label({}, TextStyle::caption, m_localProgress);
        m_localText->setObjectName(QStringLiteral("localProgressText"));
        m_localText->setAlignment(Qt::AlignCenter);
        setColor(m_localText, secondary);
        column->addWidget(m_localText);
    }
    layout->addWidget(m_localProgress);

    // Share: an export row, an upload row and the elapsed time.
    m_shareProgress = new QWidget(this);
    m_shareProgress->setObjectName(QStringLiteral("shareProgress"));
    {
        auto* column = new QVBoxLayout(m_shareProgress);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // Figures in a fixed-width face, so they do not jitter as they change.
        QFont digits = CloudViewStyle::textFont(TextStyle::caption);
        digits.setStyleHint(QFont::Monospace);

        // Makes one line of title, bar and value and fills in the caller's pointers. It captures
        // local variables by reference, so it must not be kept beyond this block.
        auto row = [&](const QString& title, QLabel*& rowLabel, QProgressBar*& bar, QLabel*& value, int valueWidth) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            rowLabel = label(title, TextStyle::caption, m_shareProgress);
            // Equal title widths make both bars start at the same place.
            rowLabel->setFixedWidth(48);
            rowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setColor(rowLabel, secondary);
            line->addWidget(rowLabel);
            bar = progressBar(m_shareProgress);
            line->addWidget(bar, 1);
            value = new QLabel(m_shareProgress);
            value->setFont(digits);
            value->setFixedWidth(valueWidth);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setColor(value, secondary);
            line->addWidget(value);
            column->addLayout(line);
        };
        // Kept local, as the upload title never changes its colour; the export title does and so
        // has a member.
        QLabel* uploadLabel = nullptr;
        row(QStringLiteral("Export"), m_exportRowLabel, m_exportRowBar, m_exportRowPercent, 36);
        // Wider than the export row's value, 64 against 36: it shows a byte count during the
        // export, where the other shows a percentage or "Done".
        row(QStringLiteral("Upload"), uploadLabel, m_uploadRowBar, m_uploadRowValue, 64);
        m_exportRowPercent->setObjectName(QStringLiteral("exportPercent"));
        m_uploadRowBar->setObjectName(QStringLiteral("uploadBar"));
        m_uploadRowValue->setObjectName(QStringLiteral("uploadValue"));
        m_shareElapsed = label({}, TextStyle::caption, m_shareProgress);
        m_shareElapsed->setAlignment(Qt::AlignCenter);
        setColor(m_shareElapsed, secondary);
        column->addWidget(m_shareElapsed);
    }
    layout->addWidget(m_shareProgress);

    // Completed: the time and "Show in Folder".
    m_completedRow = new QWidget(this);
    {
        auto* line = new QHBoxLayout(m_completedRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(
            symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("systemGreen"), m_completedRow));
        m_completedText = label({}, TextStyle::body, m_completedRow);
        m_completedText->setObjectName(QStringLiteral("completedText"));
        line->addWidget(m_completedText);
        auto* show = new QPushButton(QStringLiteral("Show in Folder"), m_completedRow);
        show->setObjectName(QStringLiteral("showInFolder"));
        show->setFlat(true);
        show->setCursor(Qt::PointingHandCursor);
        setColor(show, QStringLiteral("linkColor"));
        connect(show, &QPushButton::clicked, this, [this] {
            const ExportState state = exportState();
            // In the completed state url is what the file manager is asked to show, in the shared
            // state it is the link, so the kind is tested first.
            if (state.kind == ExportState::Kind::completed && m_services.fileManager)
                m_services.fileManager->showItem(state.url);
        });
        line->addWidget(show);
        line->addStretch();
    }
    layout->addWidget(m_completedRow);

    // Shared: the time, the link with its copy button, "Open in Browser".
    m_sharedBox = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_sharedBox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->addStretch();
        top->addWidget(
            symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("systemGreen"), m_sharedBox));
        m_sharedText = label({}, TextStyle::body, m_sharedBox);
        m_sharedText->setObjectName(QStringLiteral("sharedText"));
        top->addWidget(m_sharedText);
        top->addStretch();
        column->addLayout(top);
        auto* linkRow = new QHBoxLayout;
        linkRow->setSpacing(8);
        m_linkField = new QLineEdit(m_sharedBox);
        m_linkField->setObjectName(QStringLiteral("link"));
        // Read only, yet the link can still be selected and copied by hand.
        m_linkField->setReadOnly(true);
        m_linkField->setAccessibleName(QStringLiteral("Link"));
        QFont mono(QStringLiteral("monospace"));
        // The hint lets Qt choose another fixed-width face if there is no family of that name.
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(12);
        m_linkField->setFont(mono);
        linkRow->addWidget(m_linkField, 1);
        auto* copy = new QToolButton(m_sharedBox);
        copy->setObjectName(QStringLiteral("copyLink"));
        copy->setIcon(Icons::symbol(
            QStringLiteral("doc.on.doc"), CloudViewStyle::color(*m_sharedBox, QStringLiteral("labelColor"))));
        copy->setToolTip(QStringLiteral("Copy link"));
        copy->setAccessibleName(QStringLiteral("Copy link"));
        connect(copy, &QToolButton::clicked, this, [this] {
            const ExportState state = exportState();
            // The url is the link only in the shared state; in other states a click copies
            // nothing.
            if (state.kind == ExportState::Kind::shared && m_services.copyToClipboard)
                m_services.copyToClipboard(state.url);
        });
        linkRow->addWidget(copy);
        column->addLayout(linkRow);
        auto* open = new QPushButton(QStringLiteral("Open in Browser"), m_sharedBox);
        open->setObjectName(QStringLiteral("openInBrowser"));
        open->setIcon(Icons::symbol(QStringLiteral("safari"), Qt::white));
        open->setMinimumHeight(32);
        QPalette palette = open->palette();
        palette.setColor(QPalette::Button, CloudViewStyle::color(*m_sharedBox, QStringLiteral("accentFill")));
        palette.setColor(QPalette::ButtonText, Qt::white);
        open->setPalette(palette);
        connect(open, &QPushButton::clicked, this, &ExportOptionsSheet::openShareLink);
        column->addWidget(open);
    }
    layout->addWidget(m_sharedBox);

    // Failed: the message, verbatim.
    m_failedRow = new QWidget(this);
    {
        auto* line = new QHBoxLayout(m_failedRow);
        line->setContentsMargins(0, 0, 0, 0);
        // Aligned to the top, so the icon stays beside the first line when the message wraps.
        line->addWidget(
            symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("systemRed"), m_failedRow), 0,
            Qt::AlignTop);
        m_failedText = label({}, TextStyle::caption, m_failedRow);
        m_failedText->setObjectName(QStringLiteral("failedText"));
        m_failedText->setWordWrap(true);
        // Keeps a message that contains markup characters from being read as rich text.
        m_failedText->setTextFormat(Qt::PlainText);
        // Room for two lines and 2 pixels more: a line spacing of 15 gives 32. A long message thus
        // cannot stretch the sheet.
        m_failedText->setMaximumHeight(m_failedText->fontMetrics().lineSpacing() * 2 + 2);
        line->addWidget(m_failedText, 1);
    }
    layout->addWidget(m_failedRow);
}

// Gives as one string what the summary box spreads over its labels. The upper size is added under
// the same test, showsUpperSize(), that shows its label in refresh().
QString ExportOptionsSheet::sizeLineText() const
{
    QString text = QStringLiteral("Est. file size: ~") + ExportOptions::byteCountText(m_options.likelyFileSize());
    if (m_options.showsUpperSize())
        text += QStringLiteral(" (up to ") + ExportOptions::byteCountText(m_options.estimatedFileSize())
            + QLatin1Char(')');
    return text;
}

// Works the text out from the current state on each call. A local export puts percentage and
// elapsed time in one line; a share gets the percentage alone, as its elapsed time has a label of
// its own.
QString ExportOptionsSheet::progressText() const
{
    const ExportState state = exportState();
    const QString elapsed = m_services.run ? m_services.run->elapsedText() : QString();
    switch (state.kind) {
    case ExportState::Kind::exporting:
        if (m_options.context() == ExportContext::localExport)
            return QStringLiteral("Exporting... ") + ExportOptions::percentText(state.progress) + QStringLiteral("% ")
                + elapsed;
        return ExportOptions::percentText(state.progress) + QStringLiteral("%");
    case ExportState::Kind::uploading:
        return ExportOptions::percentText(state.progress) + QStringLiteral("%");
    case ExportState::Kind::completed:
        return QStringLiteral("Export completed in ") + secondsText(state.elapsed);
    case ExportState::Kind::shared:
        return QStringLiteral("Shared in ") + secondsText(state.elapsed);
    case ExportState::Kind::failed:
        return state.message;
    // Idle has no text. With no default case, compilers can warn here when a kind is added.
    case ExportState::Kind::idle:
        break;
    }
    return {};
}

bool ExportOptionsSheet::summaryIsOverLimit() const
{
    // Returns the flag as refresh() last set it, and so what the box shows, without a new size
    // check.
    return static_cast<const SummaryBox*>(m_summaryBox)->overLimit;
}

// Brings the sheet in line with m_options and the run's state; it can be called as often as needed
// once build() is done. m_refreshing must stay set for the whole length and be cleared at the end.
// An early return added in between would leave it set, and the checkboxes and sliders would then
// no longer change the options.
void ExportOptionsSheet::refresh()
{
    m_refreshing = true;
    const ExportState state = exportState();
    const bool busy = state.isBusy();
    const bool finished = state.isFinished();
    const bool upload = m_options.context() == ExportContext::upload;

    if (m_titleField) {
        m_titleField->setEnabled(!busy && !finished);
        // Left alone while the user types in it, and also when the text is equal, since setText()
        // would move the cursor.
        if (!m_titleField->hasFocus() && m_titleField->text() != m_options.uploadTitle)
            m_titleField->setText(m_options.uploadTitle);
    }
    {
        // The entry without a preset comes first, under kCustomTag; the tags of the others are
        // their enum values.
        QList<SegmentedPicker::Option> presets { { ExportOptions::presetLabel(std::nullopt), kCustomTag } };
        for (ExportPreset preset : allCases<ExportPreset>())
            presets.append({ ExportOptions::presetLabel(preset), static_cast<int>(preset) });
        m_presetPicker->setInputs({ presets,
            m_options.selectedPreset ? static_cast<int>(*m_options.selectedPreset) : kCustomTag, [this](int tag) {
                // Turns the tag back: kCustomTag becomes nullopt, any other tag the preset with
                // that value. The refresh() that follows shows whatever the selection changed in
                // the other controls.
                m_options.selectPreset(
                    tag == kCustomTag ? std::nullopt : std::optional(static_cast<ExportPreset>(tag)));
                refresh();
            } });
    }
    m_presetPicker->setEnabled(!busy);

    // Summary box.
    const bool overLimit = m_options.isOverUploadLimit();
    static_cast<SummaryBox*>(m_summaryBox)->overLimit = overLimit;
    // The flag is a plain member that Qt does not watch, so the repaint has to be asked for.
    m_summaryBox->update();
    m_likelySize->setText(QStringLiteral("~") + ExportOptions::byteCountText(m_options.likelyFileSize()));
    m_upperSize->setVisible(m_options.showsUpperSize());
    m_upperSize->setText(
        QStringLiteral("(up to ") + ExportOptions::byteCountText(m_options.estimatedFileSize()) + QLatin1Char(')'));
    m_summaryLine->setText(QString::fromStdString(m_options.exportSettings().summary()));
    m_limitWarning->setVisible(overLimit);

    // Advanced.
    m_advancedButton->setArrowType(m_options.showAdvanced ? Qt::DownArrow : Qt::RightArrow);
    m_advancedButton->setEnabled(!busy);
    m_advancedContent->setVisible(m_options.showAdvanced);
    m_advancedContent->setEnabled(!busy);
    {
        QList<SegmentedPicker::Option> resolutions;
        // Offers what availableResolutions() returns, not every case of the enum as the qualities
        // below do.
        for (ExportResolution resolution : m_options.availableResolutions())
            resolutions.append({ m_options.resolutionLabel(resolution), static_cast<int>(resolution) });
        m_resolutionPicker->setInputs({ resolutions, static_cast<int>(m_options.resolution), [this](int tag) {
                                           m_options.pickResolution(static_cast<ExportResolution>(tag));
                                           refresh();
                                       } });
        QList<SegmentedPicker::Option> qualities;
        for (ExportQuality quality : allCases<ExportQuality>())
            qualities.append({ QString::fromUtf8(rawValue(quality).data()), static_cast<int>(quality) });
        m_qualityPicker->setInputs({ qualities, static_cast<int>(m_options.quality), [this](int tag) {
                                        m_options.pickQuality(static_cast<ExportQuality>(tag));
                                        refresh();
                                    } });
        QList<SegmentedPicker::Option> rates;
        // The tags are frames per second here, not enum values, so the handler has to convert them
        // back.
        for (ExportFrameRate rate : kAllExportFrameRates)
            rates.append({ ExportOptions::frameRateLabel(rate), framesPerSecond(rate) });
        m_frameRatePicker->setInputs({ rates, framesPerSecond(m_options.frameRate), [this](int tag) {
                                          // A number that is no known rate leaves the options as
                                          // they are.
                                          if (const auto rate = exportFrameRateFromRawValue(tag))
                                              m_options.pickFrameRate(*rate);
                                          refresh();
                                      } });
    }

    // Effects.
    m_zoomToggle->setChecked(m_options.applyZoom);
    m_zoomToggle->setEnabled(!busy);
    m_clickIndicatorsToggle->setChecked(m_options.applyClickIndicators);
    m_clickIndicatorsToggle->setEnabled(!busy);
    m_clickSoundsToggle->setChecked(m_options.includeClickSounds);
    // Click sounds depend on the click indicators. With those off, the box is disabled but keeps
    // showing the stored choice, which is still there when they are turned on again.
    m_clickSoundsToggle->setEnabled(m_options.applyClickIndicators && !busy);
    setEnabledColor(m_clickSoundsToggle,
        m_options.applyClickIndicators ? QStringLiteral("labelColor") : QStringLiteral("secondaryLabelColor"));
    // The volume matters only when the indicators and their sounds are both on.
    m_clickVolumeRow->setVisible(m_options.includeClickSounds && m_options.applyClickIndicators);
    m_clickVolumeRow->setEnabled(!busy);
    // A refresh() during a drag, such as one from a signal, would otherwise pull the knob back to
    // the stored value.
    if (!m_clickVolume->isSliderDown())
        m_clickVolume->setValue(barValue(m_options.clickVolume));
    const bool keystrokes = m_options.keystrokesAvailable();
    m_keystrokeToggle->setChecked(m_options.includeKeystrokeSounds);
    // Keystroke sounds depend on whether keystrokes are available, not on another checkbox; the
    // stored choice is again left as it is.
    m_keystrokeToggle->setEnabled(keystrokes && !busy);
    setEnabledColor(
        m_keystrokeToggle, keystrokes ? QStringLiteral("labelColor") : QStringLiteral("secondaryLabelColor"));
    m_keystrokeVolumeRow->setVisible(m_options.includeKeystrokeSounds && keystrokes);
    m_keystrokeVolumeRow->setEnabled(!busy);
    if (!m_keystrokeVolume->isSliderDown())
        m_keystrokeVolume->setValue(barValue(m_options.keystrokeVolume));
    // The comma joins both calls into one statement under the null check; a track the session
    // lacks has no checkbox.
    if (m_muteSystemAudio)
        m_muteSystemAudio->setChecked(m_options.muteSystemAudio), m_muteSystemAudio->setEnabled(!busy);
    if (m_muteMic)
        m_muteMic->setChecked(m_options.muteMic), m_muteMic->setEnabled(!busy);
    if (m_muteCamera)
        m_muteCamera->setChecked(m_options.muteCamera), m_muteCamera->setEnabled(!busy);

    // Progress and outcome.
    const QString elapsed = m_services.run ? m_services.run->elapsedText() : QString();
    // Visibility is worked out anew from state and context, so a box of an earlier state is hidden
    // without its texts being cleared.
    m_localProgress->setVisible(state.kind == ExportState::Kind::exporting && !upload);
    m_shareProgress->setVisible(busy && upload);
    m_completedRow->setVisible(state.kind == ExportState::Kind::completed);
    m_sharedBox->setVisible(state.kind == ExportState::Kind::shared);
    m_failedRow->setVisible(state.kind == ExportState::Kind::failed);
    const QString green = QStringLiteral("systemGreenText");
    const QString secondary = QStringLiteral("secondaryLabelColor");
    switch (state.kind) {
    case ExportState::Kind::exporting:
        if (!upload) {
            m_localBar->setValue(barValue(state.progress));
            m_localText->setText(progressText());
        } else {
            // Back to gray, in case an earlier upload phase left the row green.
            setColor(m_exportRowLabel, secondary);
            setColor(m_exportRowPercent, secondary);
            m_exportRowBar->setValue(barValue(state.progress));
            m_exportRowPercent->setText(progressText());
            // The upload follows the growing file: no percentage yet.
            m_uploadRowBar->setRange(0, 0);
            m_uploadRowValue->setText(ExportOptions::byteCountText(
                static_cast<std::int64_t>(m_services.run ? m_services.run->uploadedBytes() : 0)));
            m_shareElapsed->setText(elapsed);
        }
        break;
    case ExportState::Kind::uploading:
        setColor(m_exportRowLabel, green);
        setColor(m_exportRowPercent, green);
        // Set to full here, because state.progress now counts the upload and no longer the export.
        m_exportRowBar->setValue(kBarSteps);
        m_exportRowPercent->setText(QStringLiteral("Done"));
        // Ends the endless animation that a range of 0 to 0 gives. It comes before the value,
        // which is drawn in relation to the range: a progress of 0.5 is 500 of 1000.
        m_uploadRowBar->setRange(0, kBarSteps);
        m_uploadRowBar->setValue(barValue(state.progress));
        m_uploadRowValue->setText(progressText());
        m_shareElapsed->setText(elapsed);
        break;
    case ExportState::Kind::completed:
        m_completedText->setText(progressText());
        break;
    case ExportState::Kind::shared:
        m_sharedText->setText(progressText());
        m_linkField->setText(state.url);
        break;
    case ExportState::Kind::failed:
        m_failedText->setText(state.message);
        break;
    case ExportState::Kind::idle:
        break;
    }

    // Buttons.
    m_cancelButton->setText(finished ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_startButton->setVisible(!finished);
    m_startButton->setEnabled(canStart());
    m_refreshing = false;
}

// An upload starts at once, with its file in the session's folder. A local export only asks for a
// destination here; its run starts later, in runExport(), when the path arrives.
void ExportOptionsSheet::startExport()
{
    if (!canStart())
        return;
    ExportRunController* run = m_services.run;
    if (m_options.context() == ExportContext::upload) {
        const SessionInfo& session = m_options.sessionInfo();
        const QString shareFile
            = QString::fromStdString((session.folderURL / EffectsExporter::kShareFileName).string());
        // The pointer turns null when the sheet is destroyed, in case the run outlasts it. The
        // settings function then returns the copy taken here; while the sheet lives, it returns
        // the settings as they are at the moment of the call.
        QPointer<ExportOptionsSheet> self(this);
        const ExportSettings fallback = m_options.exportSettings();
        run->performStreamingUpload(
            session, m_options.uploadTitle, m_options.inputs().defaultTitle,
            [self, fallback] { return self ? self->m_options.exportSettings() : fallback; }, shareFile);
        return;
    }
    QPointer<ExportOptionsSheet> self(this);
    // The answer may come after the sheet is gone, or be empty; in both cases no run starts.
    auto chosen = [self](const QString& path) {
        if (self && !path.isEmpty())
            self->runExport(path);
    };
    // A given chooseDestination service takes the place of the dialog below and gets the same
    // callback.
    if (m_services.chooseDestination) {
        m_services.chooseDestination(this, chosen);
        return;
    }
    auto* dialog = new QFileDialog(window(), QStringLiteral("Export"));
    // The dialog belongs to the window and deletes itself when closed, so the sheet keeps no
    // pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("MPEG-4 Movie (*.mp4)"));
    // Added when the typed name has no suffix: "clip" becomes "clip.mp4".
    dialog->setDefaultSuffix(QStringLiteral("mp4"));
    // In the videos folder, beside the recordings, not wherever the app was
    // started from; the home folder when there is no videos folder yet.
    const QString videos = Paths::moviesFolder();
    dialog->setDirectory(QFileInfo(videos).isDir() ? videos : QDir::homePath());
    dialog->selectFile(ExportRunController::kRecordingFileName);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    // Returns at once; fileSelected brings the result later. Closing the dialog without a choice
    // does not emit it, so no run starts.
    dialog->open();
}

void ExportOptionsSheet::runExport(const QString& destination)
{
    // Asked again, because a run may have started or the state changed while the file was being
    // chosen.
    if (!canStart())
        return;
    m_services.run->performExport(m_options.sessionInfo(), m_options.exportSettings(), destination);
}

// Only a run still going is cancelled, so "Done" after a finished export just dismisses the sheet.
// The callback comes last, and nothing of the sheet is used after it.
void ExportOptionsSheet::cancelAndDismiss()
{
    if (m_services.run && m_services.run->isRunning())
        m_services.run->cancel();
    if (m_onDismiss)
        m_onDismiss();
}

// Hands the link on only if it parses, names a host and uses http or https. A file link without a
// host stops at the host test, an ftp link at the scheme test; nothing is opened then and no
// message is shown.
void ExportOptionsSheet::openShareLink() const
{
    const ExportState state = exportState();
    if (state.kind != ExportState::Kind::shared || !m_services.openUrl)
        return;
    // Strict mode makes malformed text invalid, where the default tolerant mode would try to
    // repair it.
    const QUrl url(state.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return;
    m_services.openUrl(url);
}
