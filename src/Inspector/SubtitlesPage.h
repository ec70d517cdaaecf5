// The subtitles tab's page, in one of three states: while generating, a
// spinner and "Generating… P%"; with no subtitles, the "Generate from Audio"
// button; otherwise the count with the regenerate and delete-all buttons
// over the styling controls, which show the first subtitle's style and
// restyle every subtitle. After a run that recognised no speech, "No speech
// found" stands above the button or the count, in the error colour; after a
// run that found little on the device and had no server recognition to try
// again, a note says so.
#pragma once

#include "Inspector/InspectorPagePiece.h"

class InspectorText;
class QLabel;
class QAbstractButton;
class SubtitleStylingControls;

class SubtitlesPageControls : public InspectorPagePiece {
    Q_OBJECT
public:
    enum class Showing { generating, generateButton, list };

    explicit SubtitlesPageControls(QWidget* parent = nullptr);

    // "Generating… " and the whole percentage.
    static QString progressText(double progress);
    // "1 subtitle", "24 subtitles".
    static QString countText(size_t count);

    Showing showing() const { return m_showing; }
    InspectorText* progressLabel() const { return m_progressText; }
    // "No speech found"; hidden unless the last run found none.
    InspectorText* noSpeechLabel() const { return m_noSpeech; }
    // Hidden unless the last run had no server recognition to fall back on.
    QLabel* serverUnavailableLabel() const { return m_serverUnavailable; }
    QAbstractButton* generateButton() const { return m_generate; }
    InspectorText* countLabel() const { return m_count; }
    QAbstractButton* regenerateButton() const { return m_regenerate; }
    QAbstractButton* deleteAllButton() const { return m_deleteAll; }
    SubtitleStylingControls* stylingControls() const { return m_styling; }

protected:
    void update() override;

private:
    Showing m_showing = Showing::generateButton;
    QWidget* m_progressRow = nullptr;
    InspectorText* m_progressText = nullptr;
    InspectorText* m_noSpeech = nullptr;
    QLabel* m_serverUnavailable = nullptr;
    QAbstractButton* m_generate = nullptr;
    QWidget* m_header = nullptr;
    InspectorText* m_count = nullptr;
    QAbstractButton* m_regenerate = nullptr;
    QAbstractButton* m_deleteAll = nullptr;
    SubtitleStylingControls* m_styling = nullptr;
};
