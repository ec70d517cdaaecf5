// Renaming a project: the title field's draft becomes the session folder's new
// name. The folder is moved without ever replacing anything, the same player
// reloads the session from its new place, and the window follows it.
#include <system_error>

#include <QApplication>

#include "Editor/KeyboardShortcutHandler.h"
#include "Editor/TimelineView.h"
#include "Editor/TitleField.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// Takes a title draft through to a moved and reloaded session. Commits from the field and from
// clicks outside it meet in attemptRename, which sanitises the draft, turns away what can't be
// renamed and hands a sibling path to renameSessionFolder. A taken name is parked in
// m_pendingRenameCollision until confirmRenameToSuggested starts a second move with the suggested
// name. m_renameInFlight spans the whole operation, including the wait for the reload, so a second
// commit is dropped meanwhile. Code resuming after a wait checks a QPointer before it touches the
// view.
bool somethingExistsAt(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::filesystem::path canonicalOr(const std::filesystem::path& path)
{
    // Resolving needs an existing path, so this is called after the move; on failure the path is
    // used as given.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical;
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void TimelineView::setTitleDraft(const QString& draft)
{
    m_titleDraft = draft;
    // Setting a line edit's text moves its cursor to the end and clears its undo history, so a
    // field already showing the draft is left alone.
    if (m_titleField && m_titleField->text() != draft)
        m_titleField->setText(draft);
}

void TimelineView::setTitleFieldFocused(bool focused)
{
    // The flag changes before clearFocus, so anything run by the focus loss already reads the new
    // state.
    m_titleFieldFocused = focused;
    if (!focused && m_titleField && m_titleField->hasFocus())
        m_titleField->clearFocus();
}

void TimelineView::setSessionFolder(std::filesystem::path folder)
{
    // The path is stored first because the draft and window title follow from it; the signal goes
    // last, so listeners find all three updated.
    m_sessionFolder = std::move(folder);
    setTitleDraft(folderName());
    updateWindowTitle();
    emit sessionFolderChanged(QString::fromStdString(m_sessionFolder.string()));
}

void TimelineView::revertTitleDraft()
{
    setTitleDraft(folderName());
}

void TimelineView::cancelRename()
{
    revertTitleDraft();
}

void TimelineView::commitTitleDraft()
{
    // The task is not awaited: it runs at once up to its first real wait and then finishes on its
    // own.
    attemptRename();
}

QCoro::Task<> TimelineView::attemptRename()
{
    QPointer<TimelineView> self(this);
    qCInfo(Log::timeline(), "[rename] attemptRename entered, draft=%s, inFlight=%s", qUtf8Printable(m_titleDraft),
        boolText(m_renameInFlight));
    if (m_player->isReadOnly()) {
        // The other window's session keeps its name.
        setTitleDraft(folderName());
        co_return;
    }
    if (m_renameInFlight) {
        qCInfo(Log::timeline(), "[rename] dedupe — already in flight, dropping");
        co_return;
    }
    // Nothing waits between the test above and this line, so two commits can't both pass. Each
    // exit that leaves the view alive must clear the flag, or later renames would be dropped.
    m_renameInFlight = true;
    const QString name = sanitizeFolderName(m_titleDraft);
    const QString current = folderName();
    qCInfo(Log::timeline(), "[rename] sanitized=%s, currentFolder=%s", qUtf8Printable(name), qUtf8Printable(current));
    if (name.isEmpty()) {
        qCInfo(Log::timeline(), "[rename] empty after sanitize, reverting draft");
        setTitleDraft(current);
        m_renameInFlight = false;
        co_return;
    }
    // An untouched draft is no rename either: a recorder-named folder would
    // otherwise be renamed to its digits by a click into the field and out.
    if (name == current || m_titleDraft == current) {
        // With the folder "Demo", a draft of " Demo " sanitises to the same name and is written
        // back without its spaces. With the folder "My_Film", the untouched draft sanitises to
        // "MyFilm", so only the comparison of the raw draft catches it.
        qCInfo(Log::timeline(), "[rename] no change, normalizing draft");
        setTitleDraft(current);
        m_renameInFlight = false;
        co_return;
    }
    // Mask and subtitle generation write into the folder they started in.
    if (m_player->isMaskGenerating() || m_player->isGeneratingSubtitles()) {
        qCInfo(Log::timeline(), "[rename] refused while generating, reverting draft");
        setTitleDraft(current);
        m_renameError = m_player->isMaskGenerating()
            ? QStringLiteral("The project can't be renamed while its camera mask is being generated.")
            : QStringLiteral("The project can't be renamed while its subtitles are being generated.");
        m_renameInFlight = false;
        scheduleDialogs();
        co_return;
    }
    // Sanitising has removed slashes and dots, so the target is a direct sibling of the present
    // folder.
    const std::filesystem::path target = m_sessionFolder.parent_path() / name.toStdString();
    if (somethingExistsAt(target)) {
        const QString suggested = suggestedName(name, m_sessionFolder.parent_path());
        qCInfo(Log::timeline(), "[rename] collision at %s, suggesting %s", target.c_str(), qUtf8Printable(suggested));
        m_pendingRenameCollision = PendingRenameCollision { Uuid::random(), name, suggested };
        // Cleared before the dialog is scheduled, because confirmRenameToSuggested refuses to
        // start while the flag is set.
        m_renameInFlight = false;
        scheduleDialogs();
        co_return;
    }
    qCInfo(Log::timeline(), "[rename] performing move to %s", target.c_str());
    co_await renameSessionFolder(target);
    if (!self)
        co_return;
    m_renameInFlight = false;
}

// Both callers set m_renameInFlight beforehand and clear it afterwards. When the move fails, the
// session folder stays as it was and the player keeps its session.
QCoro::Task<> TimelineView::renameSessionFolder(std::filesystem::path target)
{
    QPointer<TimelineView> self(this);
    qCInfo(Log::timeline(), "[rename] moveItem %s → %s", m_sessionFolder.c_str(), target.c_str());
    // A save still on its way would land in the old place and fail.
    m_player->waitForSaves();
    auto moved = m_services.folders->move(m_sessionFolder, target);
    if (!moved) {
        if (moved.error().kind == FolderMoveError::Kind::targetExists) {
            // Taken since the check (or an empty folder of that name): offer
            // the next free name; nothing was replaced.
            const QString requested = QString::fromStdString(target.filename().string());
            // The number is added to the name just tried: if "Demo 2" was taken meanwhile, the
            // next offer is "Demo 2 2".
            const QString suggested = suggestedName(requested, m_sessionFolder.parent_path());
            qCInfo(
                Log::timeline(), "[rename] collision at %s, suggesting %s", target.c_str(), qUtf8Printable(suggested));
            m_pendingRenameCollision = PendingRenameCollision { Uuid::random(), requested, suggested };
        } else {
            qCCritical(Log::timeline(), "[rename] moveItem FAILED: %s", moved.error().message.c_str());
            m_renameError = QString::fromStdString(moved.error().message);
            setTitleDraft(folderName());
        }
        // This path has not waited, so the caller clears m_renameInFlight before the dialog, which
        // opens later, can be answered.
        scheduleDialogs();
        co_return;
    }
    qCInfo(Log::timeline(), "[rename] moveItem OK");
    // Torn down only once the move has succeeded. The new folder must be set before reloadSession,
    // which loads from it.
    m_player->tearDown();
    setSessionFolder(canonicalOr(target));
    co_await reloadSession();
    if (!self)
        co_return;
    // Replaces whatever was typed into the field during the reload.
    setTitleDraft(folderName());
    qCInfo(Log::timeline(), "[rename] reload complete, sessionFolder is now %s", m_sessionFolder.c_str());
}

void TimelineView::confirmRenameToSuggested()
{
    if (!m_pendingRenameCollision)
        return;
    // One answer, one move: a commit of the draft meanwhile is dropped.
    if (m_renameInFlight) {
        qCInfo(Log::timeline(), "[rename] dedupe — already in flight, dropping");
        return;
    }
    // Built before the reset below, which destroys the suggested name.
    const std::filesystem::path target
        = m_sessionFolder.parent_path() / m_pendingRenameCollision->suggested.toStdString();
    m_pendingRenameCollision.reset();
    m_renameInFlight = true;
    QPointer<TimelineView> self(this);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would vanish with the temporary lambda at its first wait.
    [](QPointer<TimelineView> self, std::filesystem::path target) -> QCoro::Task<> {
        co_await self->renameSessionFolder(target);
        if (self)
            self->m_renameInFlight = false;
    }(self, target);
}

void TimelineView::handleClickOutside(QPointF point)
{
    QWidget* top = window();
    if (!top)
        return;
    if (m_titleFieldFocused && m_titleField && m_titleField->isVisible()) {
        // The field's rectangle is mapped to the top-level window, the coordinates in which the
        // point arrives.
        const QRectF frame(m_titleField->mapTo(top, QPoint(0, 0)), m_titleField->size());
        if (!frame.isEmpty()) {
            if (frame.contains(point))
                return;
            qCInfo(Log::timeline(), "[rename] click-outside title detected, committing draft");
            setTitleFieldFocused(false);
            attemptRename();
            return;
        }
    }
    // Reached when the title field isn't marked as focused or has no visible area. While another
    // text input has the focus, a changed draft is left waiting.
    if (KeyboardShortcutHandler::focusTakesText() && QApplication::focusWidget() != m_titleField)
        return;
    // Without this, every ordinary click in the window would start a rename attempt.
    if (m_titleDraft == folderName())
        return;
    qCInfo(Log::timeline(), "[rename] click-outside detected (legacy path), committing draft");
    attemptRename();
}
