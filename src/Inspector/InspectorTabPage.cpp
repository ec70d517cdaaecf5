/*
 * Builds the page of one tab and hands every new set of inputs on to the pieces of content in it.
 * The constructor fills the column once for the tab it is given, except on the audio page, whose
 * sections setInputs() creates from the track list. Two lists run in parallel: the pieces, which
 * receive inputs, and the blocks, which are the widgets standing in the column and are what a
 * rebuild removes.
 */
#include <QVBoxLayout>

#include "Inspector/InspectorContents.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorTabPage.h"

InspectorTabPage::InspectorTabPage(InspectorTab tab, QWidget* parent)
    : InspectorContent(parent)
    , m_tab(tab)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    using namespace InspectorContents;
    switch (tab) {
    case InspectorTab::screen:
        addSection(QStringLiteral("Canvas"), canvasSectionContent(this));
        addSection(QStringLiteral("Crop"), cropSectionContent(this));
        break;
    case InspectorTab::camera:
        addSection(QStringLiteral("Background"), cameraBackgroundControls(this));
        addSection(QStringLiteral("Frame"), cameraFrameControls(this));
        break;
    case InspectorTab::audio:
        // Built from the tracks in setInputs().
        break;
    case InspectorTab::cursor:
        addSection(QStringLiteral("Clicks"), clickIndicatorControls(this));
        addSection(QStringLiteral("Cursor"), cursorControls(this));
        break;
    case InspectorTab::keystrokes:
        addSection(QStringLiteral("Sounds"), keystrokeSoundControls(this));
        addSection(QStringLiteral("Overlay"), keystrokeOverlayControls(this));
        break;
    case InspectorTab::subtitles:
        addSection(QStringLiteral("Subtitles"), subtitlesPageControls(this));
        break;
    case InspectorTab::zoom:
        addStack(zoomPageControls(this));
        break;
    case InspectorTab::draw:
        addSection(QStringLiteral("Annotations"), annotationToolControls(this));
        break;
    case InspectorTab::speed:
        addStack(speedPageControls(this));
        break;
    }
}

void InspectorTabPage::addSection(const QString& title, InspectorContent* piece)
{
    auto* section = new InspectorSection(title, this);
    section->addRow(piece);
    m_column->addWidget(section);
    m_pieces.push_back(piece);
    m_blocks.push_back(section);
}

void InspectorTabPage::addStack(InspectorContent* piece)
{
    // A plain stack, 16 points between the page's own blocks.
    auto* stack = new QWidget(this);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The piece was created as a child of the page; it moves under the stack, so it is shown,
    // hidden and deleted together with it.
    piece->setParent(stack);
    column->addWidget(piece);
    m_column->addWidget(stack);
    m_pieces.push_back(piece);
    m_blocks.push_back(stack);
}

void InspectorTabPage::setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state)
{
    if (m_tab == InspectorTab::audio) {
        std::vector<TrackID> audio;
        for (const TrackState& track : inputs.tracks)
            if (track.type == TrackState::TrackType::audio)
                audio.push_back(track.id);
        // The comparison covers order as well as content, so swapping two audio tracks rebuilds
        // the page, while a change to anything but the ids keeps the sections and whatever state
        // their widgets hold. Both lists start empty, so a page without audio tracks builds
        // nothing.
        if (audio != m_audioTracks) {
            for (QWidget* block : m_blocks) {
                // deleteLater() acts only once control is back in the event loop. Hiding takes the
                // old section out of the layout at once, and the delay keeps it alive if one of
                // its own handlers led here.
                block->hide();
                block->deleteLater();
            }
            // Both lists must be emptied before the new sections go in, or the loop at the end
            // would still feed inputs to sections about to be deleted.
            m_blocks.clear();
            m_pieces.clear();
            m_audioTracks = audio;
            for (TrackID id : audio) {
                InspectorContent* section = InspectorContents::audioTrackSection(id, this);
                m_column->addWidget(section);
                m_pieces.push_back(section);
                m_blocks.push_back(section);
            }
        }
    }
    // Runs after any rebuild, so new audio sections get their first inputs in the same call.
    for (InspectorContent* piece : m_pieces)
        piece->setInputs(inputs, state);
}
