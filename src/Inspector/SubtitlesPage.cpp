/*
 * Builds the widgets of all the page's states once and afterwards only shows, hides and refills
 * them. The constructor wires the buttons; update() derives the state from the current inputs,
 * sets each piece's visibility from it and, in the list state, hands the styling controls fresh
 * values and callbacks. Button and styling callbacks look up their handler through inputs() when
 * they fire instead of keeping a copy, so connections made once in the constructor still reach the
 * handler that is current at the click.
 */
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "Inspector/InspectorSpinner.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/SubtitleStylingControls.h"
#include "Inspector/SubtitlesPage.h"
#include "Platform/Ui/Icons.h"

using namespace InspectorPage;

namespace {
// A plain button: a symbol (and a title) without a bezel.
QToolButton* plainButton(const QString& symbol, const QString& title, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // In the inspector's secondary label colour, also after an appearance switch.
    Icons::setTintedSymbol(button, symbol, [button] { return InspectorStyle::label(button->parentWidget(), 2); });
    button->setIconSize(title.isEmpty() ? QSize(12, 12) : QSize(14, 14));
    if (!title.isEmpty()) {
        button->setText(title);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(InspectorStyle::font(11));
    }
    button->setToolTip(help);
    // A button with only a symbol has no text to be announced by, so its help text becomes the
    // accessible name. The generate button is the opposite case: it has a title and an empty help
    // text.
    button->setAccessibleName(title.isEmpty() ? help : title);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
} // namespace

SubtitlesPageControls::SubtitlesPageControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("subtitlesPageControls"), parent)
{
    m_progressRow = add(new QWidget);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    progress->addWidget(new InspectorSpinner(m_progressRow));
    m_progressText = new InspectorText(QString(), InspectorStyle::font(11), 2, m_progressRow);
    progress->addWidget(m_progressText, 1);

    m_noSpeech = add(new InspectorText(
        tr("No speech found"), InspectorStyle::font(InspectorStyle::kCaptionPoints), InspectorText::kErrorLevel));

    m_serverUnavailable = add(new WrappingText(tr("On-device recognition found little in parts of the audio, and no "
                                                  "server recognition is available here to try them again."),
        InspectorStyle::kCaptionPoints));

    // The whole row is the button: a click beside the label starts a run too.
    m_generate = add(plainButton(QStringLiteral("captions.bubble"), tr("Generate from Audio"), QString(), this));
    m_generate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_generate, &QAbstractButton::clicked, this, [this] { call(inputs().onGenerateSubtitles); });

    m_header = add(new QWidget);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_count = new InspectorText(QString(), InspectorStyle::font(11), 2, m_header);
    header->addWidget(m_count);
    header->addStretch(1);
    m_regenerate = plainButton(QStringLiteral("arrow.clockwise"), QString(), tr("Regenerate subtitles"), m_header);
    m_deleteAll = plainButton(QStringLiteral("trash"), QString(), tr("Delete all subtitles"), m_header);
    header->addWidget(m_regenerate);
    header->addWidget(m_deleteAll);
    // Regenerating calls the same handler as the first run, so the owner is not told which of the
    // two buttons was pressed.
    connect(m_regenerate, &QAbstractButton::clicked, this, [this] { call(inputs().onGenerateSubtitles); });
    connect(m_deleteAll, &QAbstractButton::clicked, this, [this] { call(inputs().onDeleteAllSubtitles); });

    // Starts with empty inputs; the first update() that finds subtitles fills them in.
    m_styling = add(new SubtitleStylingControls({}));
}

QString SubtitlesPageControls::progressText(double progress)
{
    // Truncates instead of rounding, so 0.999 reads 99% and 100% does not appear before progress
    // reaches 1. NaN and infinity count as 0, because converting them to an integer below would be
    // undefined.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return QStringLiteral("Generating\u2026 %1%").arg(qint64(percent));
}

QString SubtitlesPageControls::countText(size_t count)
{
    // Only exactly 1 drops the "s"; 0 would read "0 subtitles".
    return QStringLiteral("%1 subtitle%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void SubtitlesPageControls::update()
{
    const InspectorPanelInputs& in = inputs();
    // Generating is tested first, so a new run over existing subtitles hides the list and shows
    // the progress row alone.
    if (in.isGeneratingSubtitles)
        m_showing = Showing::generating;
    else if (in.subtitles.empty())
        m_showing = Showing::generateButton;
    else
        m_showing = Showing::list;
    m_progressRow->setVisible(m_showing == Showing::generating);
    // Both notes describe the previous run, so they are hidden while a new one is going on, even
    // if their flags are still set.
    m_noSpeech->setVisible(m_showing != Showing::generating && in.subtitleGenerationFoundNoSpeech);
    m_serverUnavailable->setVisible(m_showing != Showing::generating && in.subtitleGenerationServerUnavailable);
    m_generate->setVisible(m_showing == Showing::generateButton);
    m_header->setVisible(m_showing == Showing::list);
    m_styling->setVisible(m_showing == Showing::list);
    m_progressText->setText(progressText(in.subtitleGenerationProgress));
    // front() below needs at least one subtitle, which only the list state guarantees. In the
    // other states the hidden styling controls simply keep their last inputs.
    if (m_showing != Showing::list)
        return;
    m_count->setText(countText(in.subtitles.size()));
    // The first subtitle speaks for all of them: if later ones have another style, the controls
    // give no sign of it.
    const TimelineSubtitle& first = in.subtitles.front();
    SubtitleStylingControls::Inputs styling;
    styling.fontSize = first.fontSize;
    styling.fontFamily = QString::fromStdString(first.fontFamily);
    styling.textColor = first.textColor;
    styling.backgroundColor = first.backgroundColor;
    styling.highlightEnabled = first.highlightEnabled;
    styling.highlightColor = first.highlightColor;
    // One subtitle with word timings is enough to set this. Only the presence of the optional is
    // tested, not what it holds.
    styling.hasWordTimings = false;
    for (const TimelineSubtitle& subtitle : in.subtitles)
        styling.hasWordTimings = styling.hasWordTimings || subtitle.words.has_value();
    // These callbacks outlive this call, so they capture only the page and never the reference to
    // the first subtitle, which may be gone after the next change of the inputs.
    styling.onFontSizeChanged = [this](double size) { call(inputs().onUpdateAllSubtitlesFontSize, size); };
    styling.onFontFamilyChanged
        = [this](const QString& family) { call(inputs().onUpdateAllSubtitlesFontFamily, family.toStdString()); };
    styling.onTextColorChanged
        = [this](const AnnotationColor& color) { call(inputs().onUpdateAllSubtitlesTextColor, color); };
    styling.onBackgroundColorChanged
        = [this](const AnnotationColor& color) { call(inputs().onUpdateAllSubtitlesBackgroundColor, color); };
    styling.onHighlightEnabledChanged
        = [this](bool enabled) { call(inputs().onUpdateAllSubtitlesHighlightEnabled, enabled); };
    styling.onHighlightColorChanged
        = [this](const AnnotationColor& color) { call(inputs().onUpdateAllSubtitlesHighlightColor, color); };
    m_styling->setInputs(std::move(styling));
}
