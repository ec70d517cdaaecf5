/*
 * Shows one subtitle, looked up by id in each new set of inputs, and passes edits on under that
 * id. Typed text goes through the text editor, which previews and commits it, with conversion
 * between QString and std::string here. Both buttons go through commitThen, so pending text is
 * reported before the subtitle is split or deleted.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Inspector/InspectorDivider.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/SubtitleEditor.h"
#include "Inspector/SubtitleTextEditor.h"

using namespace ItemEditorWidgets;

SubtitleEditor::SubtitleEditor(Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("subtitleEditor"), QString(), parent)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Subtitle"), body());
    m_text = new SubtitleTextEditor({}, section);
    section->addRow(m_text);
    m_duration = addValueRow(section, tr("Duration"));
    m_time = addValueRow(section, tr("Time"));
    section->addRow(new InspectorDivider(section));

    auto* buttons = new QWidget(section);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_split = new BorderedButton(
        tr("Split at Playhead"), QString(), BorderedButton::Role::normal, BorderedButton::Width::fitting, buttons);
    m_delete = new BorderedButton(
        QString(), QStringLiteral("trash"), BorderedButton::Role::destructive, BorderedButton::Width::fitting, buttons);
    // The button shows only an icon, so the tooltip names the action and screen readers get the
    // same words.
    m_delete->setToolTip(tr("Delete Subtitle"));
    m_delete->setAccessibleName(m_delete->toolTip());
    row->addWidget(m_split);
    row->addStretch();
    row->addWidget(m_delete);
    section->addRow(buttons);
    // The member is read at the click, so the handler from the latest setInputs runs without
    // reconnecting.
    connect(m_split, &QAbstractButton::clicked, this, [this] { commitThen(m_onSplit); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { commitThen(m_onDelete); });
    column()->addWidget(section);
}

void SubtitleEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    // When the subtitle is missing, the text editor and both handlers keep their last inputs, so
    // text still pending can be committed under the old id.
    const TimelineSubtitle* subtitle = InspectorFormat::firstWithId(in.subtitles, m_id);
    setFound(subtitle != nullptr);
    if (!subtitle)
        return;
    const Uuid id = m_id;
    const auto commit = bind(in.onUpdateSubtitleText, id);
    const auto preview = bind(in.onPreviewSubtitleText, id);
    // An absent handler is passed on as null instead of as a wrapper around nothing. The text
    // editor tests for this, and without a commit handler it keeps the text pending.
    m_text->setInputs({ QString::fromStdString(subtitle->text),
        in.onUpdateSubtitleText
            ? std::function<void(const QString&)>([commit](const QString& text) { commit(text.toStdString()); })
            : nullptr,
        in.onPreviewSubtitleText
            ? std::function<void(const QString&)>([preview](const QString& text) { preview(text.toStdString()); })
            : nullptr });
    m_duration->setText(InspectorFormat::durationText(subtitle->start, subtitle->end));
    m_time->setText(InspectorFormat::timeSpanText(subtitle->start, subtitle->end));
    m_onSplit = in.onSplitSubtitle;
    m_onDelete = in.onDeleteSubtitle;
}

void SubtitleEditor::commitThen(const std::function<void(Uuid)>& action)
{
    // Copies: the commit may hand this editor new inputs, or remove it.
    const auto run = action;
    const Uuid id = m_id;
    // The commit comes first so that the action works on the text as typed. From here on only the
    // local copies are used, as this editor may already be gone.
    m_text->commitPending();
    if (run)
        run(id);
}

QString SubtitleEditor::durationText() const
{
    return m_duration->text();
}

QString SubtitleEditor::timeText() const
{
    return m_time->text();
}
