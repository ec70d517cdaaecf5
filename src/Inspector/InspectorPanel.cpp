/*
 * Builds the inspector's header and scroll area once, then keeps them in step with the inputs. The
 * constructor and setInputs() both lead to apply(), which sets the header, compares the content
 * key with the stored one, replaces the content widget if they differ and hands it the inputs.
 * m_applying and m_reapply turn a setInputs() call made from inside apply() into another pass of
 * its loop instead of a nested call. The content reads m_inputs and m_state by reference, so both
 * live in the panel.
 */
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Inspector/InspectorContents.h"
#include "Inspector/InspectorDivider.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorTabPage.h"
#include "Inspector/InspectorText.h"

namespace {

// The header's close button: "xmark" in an 18 x 18 square that takes clicks.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setToolTip(QObject::tr("Close"));
        // The button draws a symbol and has no text, so screen readers need the name set
        // explicitly.
        setAccessibleName(toolTip());
        // Reachable with Tab, but a click does not take the keyboard focus away from the control
        // that has it.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || hasFocus()) {
            painter.setPen(hasFocus() ? InspectorStyle::focusPen(this) : QPen(Qt::NoPen));
            painter.setBrush(isDown() ? QColor(128, 128, 128, 50) : Qt::transparent);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        InspectorStyle::drawSymbol(
            painter, QRectF(rect()), QStringLiteral("xmark"), 10, InspectorStyle::label(this, 2));
    }
};

} // namespace

InspectorPanel::InspectorPanel(InspectorPanelInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    m_title = new InspectorText(QString(), InspectorStyle::font(13, QFont::DemiBold), 1, header);
    m_track = new InspectorText(QString(), InspectorStyle::font(11), 3, header);
    m_close = new CloseButton(header);
    row->addWidget(m_title, 0, Qt::AlignBottom);
    row->addWidget(m_track, 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QAbstractButton::clicked, this, &InspectorPanel::closeItemEditor);
    column->addWidget(header);
    column->addWidget(new InspectorDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The resizable document follows the viewport's width, so wrapping text breaks at the panel's
    // edge and scrolling is vertical.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* document = new QWidget(m_scroll);
    m_stack = new QVBoxLayout(document);
    m_stack->setContentsMargins(12, 12, 12, 12);
    m_stack->setSpacing(14);
    // The stretch stays last and takes up spare height, so short content sits at the top; apply()
    // inserts the content at index 0, ahead of it.
    m_stack->addStretch(1);
    m_scroll->setWidget(document);
    // setWidget() makes the document paint the window colour; the panel's
    // material shows through instead.
    document->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // Has to come last: apply() uses the header texts, the close button, the scroll area and the
    // stack created above.
    apply();
}

void InspectorPanel::setInputs(InspectorPanelInputs inputs)
{
    // Stored even while apply() is running. Two calls during one pass therefore cause one further
    // pass, which uses the later inputs.
    m_inputs = std::move(inputs);
    if (m_applying) {
        m_reapply = true;
        return;
    }
    apply();
}

void InspectorPanel::apply()
{
    m_applying = true;
    do {
        // Cleared at the start of each pass, so a true value further down means that inputs
        // arrived during this pass.
        m_reapply = false;
        const InspectorTab tab = m_inputs.activeTab();
        m_title->setText(InspectorPanelFrame::headerTitle(m_inputs.selection, tab));
        const QString track = InspectorPanelFrame::headerTrackText(m_inputs.selection);
        m_track->setText(track);
        m_track->setVisible(!track.isEmpty());
        m_close->setVisible(InspectorPanelFrame::showsItemEditor(m_inputs.selection));

        const auto key = InspectorPanelFrame::contentKey(m_inputs.selection, tab);
        // m_hasContent is needed for the first pass: a default key equals the key of the screen
        // tab's page, so comparing keys alone would build nothing there and leave m_content null.
        if (!m_hasContent || !(key == m_key)) {
            if (m_content) {
                InspectorContent* old = m_content;
                // Detached before hide(), because hiding can call back into the panel; during that
                // callback content() returns null rather than the outgoing widget.
                m_content = nullptr;
                m_stack->removeWidget(old);
                old->hide();
                // deleteLater() waits for the event loop, since the old content may hold the
                // control whose signal handler led here.
                old->deleteLater();
            }
            m_key = key;
            m_hasContent = true;
            m_content = buildContent(key);
            m_stack->insertWidget(0, m_content);
        }
        // Hiding the old content may have called back with newer inputs.
        if (!m_reapply)
            m_content->setInputs(m_inputs, m_state);
    } while (m_reapply);
    m_applying = false;
}

InspectorContent* InspectorPanel::buildContent(const InspectorPanelFrame::ContentKey& key)
{
    QWidget* parent = m_scroll->widget();
    if (!key.itemEditor)
        return new InspectorTabPage(key.tab, parent);
    using Kind = TimelineSelection::Kind;
    using namespace InspectorContents;
    const TimelineSelection& selection = *m_inputs.selection;
    switch (key.kind) {
    case Kind::zoomRange:
        return zoomRangeEditor(selection.id(), parent);
    case Kind::speedRange:
        return speedRangeEditor(selection.id(), parent);
    case Kind::cameraPiPKeyframe:
        return cameraKeyframeEditor(selection.id(), parent);
    case Kind::volumeKeyframe:
        return volumeKeyframeEditor(selection.trackID(), selection.id(), parent);
    case Kind::cameraPiPSegment:
        return cameraSegmentEditor(selection.from(), parent);
    case Kind::volumeSegment:
        return volumeSegmentEditor(selection.trackID(), selection.from(), parent);
    case Kind::annotation:
        return annotationEditor(selection.id(), parent);
    case Kind::subtitle:
        return subtitleEditor(selection.id(), parent);
    // contentKey() leaves itemEditor false for these two kinds, so they normally return a tab page
    // at the top of this method.
    case Kind::track:
    case Kind::keystroke:
        break;
    }
    return new InspectorTabPage(key.tab, parent);
}

void InspectorPanel::closeItemEditor()
{
    // Does nothing without a selection or without an action to report to.
    if (!m_inputs.selection || !m_inputs.onSelectTrack)
        return;
    // Called through a copy: the action may lead to setInputs(), which would replace the stored
    // function while it is still running.
    const auto onSelectTrack = m_inputs.onSelectTrack;
    onSelectTrack(m_inputs.selection->trackID());
}

QString InspectorPanel::headerTitleText() const
{
    return m_title->text();
}

QString InspectorPanel::headerTrackText() const
{
    return m_track->text();
}

void InspectorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), InspectorStyle::panelMaterial(this));
}
