/*
 * Shows the user's uploaded videos as one of five pages: sign-in, loading, empty, list or failure.
 * MyVideosViewModel holds the data; its signals lead back here, where refresh() picks the page and
 * updates the storage and error texts, and rebuildRows() recreates the rows when the videos
 * change. Row buttons call the model and do not alter the view themselves. Deleting takes two
 * steps: a row records the video in the model, and presentDeleteAlert() asks for confirmation
 * before the model deletes it.
 */
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Cloud/Views/CloudViewStyle.h"
#include "Cloud/Views/MyVideosView.h"
#include "Cloud/Views/SignInView.h"
#include "Platform/System/ByteCounts.h"
#include "Platform/Ui/AlertIcon.h"
#include "Platform/Ui/Icons.h"

using namespace CloudViewStyle;

namespace {
// Shared by the rows and the delete alert, so an untitled video has the same name in both.
QString displayTitle(const VideoItem& video)
{
    return video.title.isEmpty() ? QStringLiteral("Untitled") : video.title;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* widget = new QLabel(text, parent);
    widget->setFont(font);
    return widget;
}
} // namespace

MyVideosView::MyVideosView(AccountControl& account, MyVideosViewModel::Services services, QWidget* parent)
    : QWidget(parent)
    , m_account(&account)
    , m_model(new MyVideosViewModel(account, std::move(services), this))
{
    m_pages = new QStackedLayout(this);

    m_signIn = new SignInView(account, this);
    m_pages->addWidget(m_signIn);

    m_loading = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_loading);
        column->addStretch();
        auto* spinner = new QProgressBar(m_loading);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = label(QStringLiteral("Loading videos..."), textFont(TextStyle::body), m_loading);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch();
    }
    m_pages->addWidget(m_loading);

    m_empty = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_empty);
        column->setSpacing(12);
        column->addStretch();
        m_emptyIcon = new QLabel(m_empty);
        m_emptyIcon->setAlignment(Qt::AlignCenter);
        column->addWidget(m_emptyIcon);
        auto* title = label(QStringLiteral("No Videos"), textFont(TextStyle::headline), m_empty);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto* hint = label(QStringLiteral("Export a recording and tap Share to upload your first video."),
            textFont(TextStyle::subheadline), m_empty);
        hint->setObjectName(QStringLiteral("secondary"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setFixedWidth(280);
        // Fixes the height to what the wrapped text needs at 280 px, so the layout cannot squeeze
        // the label and cut off a line.
        hint->setFixedHeight(hint->heightForWidth(280));
        column->addWidget(hint, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    m_pages->addWidget(m_empty);

    m_list = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QWidget(m_list);
        auto* headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(12, 12, 12, 12);
        headerColumn->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->addWidget(label(QStringLiteral("Storage"), textFont(TextStyle::subheadline, QFont::Medium), header));
        line->addStretch();
        m_usage = label(QString(), textFont(TextStyle::caption), header);
        m_usage->setObjectName(QStringLiteral("secondary"));
        line->addWidget(m_usage);
        headerColumn->addLayout(line);
        m_bar = new StorageBar(header);
        headerColumn->addWidget(m_bar);
        column->addWidget(header);
        auto* divider = new QFrame(m_list);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        column->addWidget(divider);
        m_scroll = new QScrollArea(m_list);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Lets the rows take the width of the viewport instead of keeping their own size.
        m_scroll->setWidgetResizable(true);
        m_rows = new QWidget(m_scroll);
        // Passing the parent installs the layout on m_rows, which is how rebuildRows() gets at it
        // later.
        new QVBoxLayout(m_rows);
        m_scroll->setWidget(m_rows);
        column->addWidget(m_scroll, 1);
        m_error = label(QString(), textFont(TextStyle::caption), m_list);
        m_error->setWordWrap(true);
        m_error->setContentsMargins(12, 0, 12, 8);
        column->addWidget(m_error);
    }
    m_pages->addWidget(m_list);

    m_failed = new QWidget(this);
    {
        auto* column = new QVBoxLayout(m_failed);
        column->setSpacing(12);
        column->addStretch();
        m_failedIcon = new QLabel(m_failed);
        m_failedIcon->setAlignment(Qt::AlignCenter);
        column->addWidget(m_failedIcon);
        m_failedText = label(QString(), textFont(TextStyle::subheadline), m_failed);
        m_failedText->setAlignment(Qt::AlignCenter);
        m_failedText->setWordWrap(true);
        m_failedText->setTextFormat(Qt::PlainText);
        m_failedText->setFixedWidth(280);
        column->addWidget(m_failedText, 0, Qt::AlignHCenter);
        m_tryAgain = new QPushButton(QStringLiteral("Try Again"), m_failed);
        m_tryAgain->setAutoDefault(false);
        column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        column->addStretch();
        connect(m_tryAgain, &QPushButton::clicked, m_model, &MyVideosViewModel::loadVideos);
    }
    m_pages->addWidget(m_failed);

    // Changes before the first show are ignored, because showEvent() then looks at the account
    // itself. Signing out empties the model's list, so that the next user to sign in does not see
    // the previous one's videos while theirs load.
    connect(&account, &AccountControl::isAuthenticatedChanged, this, [this] {
        if (!m_account || !m_shown)
            return;
        if (m_account->isAuthenticated())
            m_model->loadVideos();
        else
            m_model->setVideos({});
        refresh();
    });
    // The rows are recreated for this signal; the storage, loading and error signals below just
    // refresh the page around them. Rows come first, so refresh() sizes the window with the new
    // content in place.
    connect(m_model, &MyVideosViewModel::videosChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    for (auto signal :
        { &MyVideosViewModel::storageChanged, &MyVideosViewModel::isLoadingChanged, &MyVideosViewModel::errorChanged })
        connect(m_model, signal, this, &MyVideosView::refresh);
    // Relabels the existing buttons, so copying a link does not recreate the rows or disturb
    // scrolling.
    connect(m_model, &MyVideosViewModel::copiedVideoIdChanged, this, &MyVideosView::refreshCopied);
    connect(m_model, &MyVideosViewModel::videoToDeleteChanged, this, &MyVideosView::presentDeleteAlert);
    // A null event asks for the first colouring without a real palette change; it skips the base
    // class and the rebuilding of rows.
    changeEvent(nullptr);
    refresh();
}

void MyVideosView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading is tied to the first show; hiding the view and showing it again keeps the videos
    // already loaded.
    if (m_shown)
        return;
    m_shown = true;
    if (m_account && m_account->isAuthenticated())
        m_model->loadVideos();
    refresh();
}

void MyVideosView::refresh()
{
    const bool signedIn = m_account && m_account->isAuthenticated();
    const auto& videos = m_model->videos();
    // The order of the tests matters. Signed out wins over everything, and videos already present
    // win over loading and failure: with three videos and a failed reload the list stays, and the
    // error appears beneath it. The loading, failure and empty pages need an empty list.
    const State state = !signedIn                 ? State::signedOut
        : videos.empty() && m_model->isLoading()  ? State::loading
        : videos.empty() && m_model->listFailed() ? State::failed
        : videos.empty()                          ? State::empty
                                                  : State::list;
    m_state = state;
    // Indexed by the value of State, so the two must keep the same order. The order in which the
    // pages were added to the stack does not matter.
    QWidget* pages[] = { m_signIn, m_loading, m_empty, m_list, m_failed };
    m_pages->setCurrentWidget(pages[static_cast<int>(state)]);
    if (state == State::list) {
        // Both limits are set because the other states fix the size at 400 x 300; leaving either
        // in place would hold the list at that bound. The height may range from 300 to 600.
        setMinimumSize(480, 300);
        setMaximumSize(480, 600);
    } else {
        setFixedSize(400, 300);
    }

    m_usage->setText(
        QStringLiteral("%1 of %2").arg(fileByteCount(m_model->storageUsed()), fileByteCount(m_model->storageLimit())));
    m_bar->setFraction(m_model->storageFraction());
    const std::optional<QString> error = m_model->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    // The same error goes to the list page's line and to the failure page, so whichever page is
    // current has it.
    m_failedText->setText(error.value_or(QString()));
    // Measured again after each new text, since the number of wrapped lines may have changed.
    m_failedText->setFixedHeight(m_failedText->heightForWidth(280));
    // The surrounding window does not follow the new size limits by itself. Nothing is done while
    // it is hidden or when this view is itself the window.
    if (window() != this && window()->isVisible())
        window()->adjustSize();
}

QWidget* MyVideosView::makeRow(const VideoItem& video)
{
    auto* row = new QWidget(m_rows);
    // The id as object name is what row() searches for and what refreshCopied() compares with the
    // copied video.
    row->setObjectName(video.id);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 4, 12, 4);
    column->setSpacing(6);
    const QColor secondary = color(*this, QStringLiteral("secondaryLabelColor"));

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    if (video.isArchived()) {
        auto* lock = new QLabel(row);
        lock->setPixmap(QPixmap::fromImage(Icons::symbolImage(QStringLiteral("lock.fill"), 10, secondary)));
        titleLine->addWidget(lock);
    }
    auto* title = label(QString(), textFont(TextStyle::body), row);
    // The label is created empty so that its own font can measure the title; anything wider than
    // 400 px ends in an ellipsis, and the tooltip keeps the full title.
    title->setText(title->fontMetrics().elidedText(displayTitle(video), Qt::ElideRight, 400));
    title->setToolTip(displayTitle(video));
    // An archived video reads dimmer than the others (its title in the
    // tertiary colour, with the lock and "Archived"), but every word of its
    // row stays readable: a whole row faded to 70 % left its texts at 2.4 to
    // 3.9:1.
    if (video.isArchived())
        setTextColor(*title, color(*this, QStringLiteral("tertiaryLabelColor")));
    titleLine->addWidget(title);
    titleLine->addStretch();
    column->addLayout(titleLine);

    // The plural depends on the count being exactly 1: "1 view", but "0 views" and "2 views".
    QStringList details { fileByteCount(video.fileSize), QStringLiteral("·"),
        QStringLiteral("%1 view%2").arg(video.viewCount).arg(video.viewCount == 1 ? QString() : QStringLiteral("s")),
        QStringLiteral("·"), video.formattedDate() };
    if (video.isArchived())
        details << QStringLiteral("·") << QStringLiteral("Archived");
    auto* detailLine = label(details.join(QLatin1Char(' ')), textFont(TextStyle::caption), row);
    detailLine->setObjectName(QStringLiteral("details"));
    setTextColor(*detailLine, secondary);
    column->addWidget(detailLine);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    const auto button = [row](const QString& text) {
        auto* b = new QPushButton(text, row);
        b->setFont(textFont(TextStyle::caption));
        b->setAutoDefault(false);
        return b;
    };
    // The handlers below check this pointer before use and hold their own copy of the video, so
    // they do not depend on the model's list, which may be replaced while a row still exists.
    QPointer<MyVideosViewModel> model(m_model);
    // An archived video offers neither link button, just "Delete".
    if (!video.isArchived()) {
        auto* copy = button(QStringLiteral("Copy Link"));
        copy->setObjectName(QStringLiteral("copy"));
        connect(copy, &QPushButton::clicked, this, [model, video] {
            if (model)
                model->copyLink(video);
        });
        actions->addWidget(copy);
        auto* open = button(QStringLiteral("Open in Browser"));
        connect(open, &QPushButton::clicked, this, [model, video] {
            if (model)
                model->openInBrowser(video);
        });
        actions->addWidget(open);
    }
    auto* remove = button(QStringLiteral("Delete"));
    remove->setFlat(true);
    setTextColor(*remove, color(*this, QStringLiteral("systemRedText")));
    connect(remove, &QPushButton::clicked, this, [model, video] {
        // Nothing is deleted yet: the model's videoToDeleteChanged signal brings up the
        // confirmation in presentDeleteAlert().
        if (model)
            model->setVideoToDelete(video);
    });
    actions->addWidget(remove);
    actions->addStretch();
    column->addLayout(actions);

    return row;
}

void MyVideosView::rebuildRows()
{
    QLayout* layout = m_rows->layout();
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    // The widget goes through deleteLater() because a rebuild may be running inside a click on one
    // of its own buttons. The stretch at the end has no widget, hence the check.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const VideoItem& video : m_model->videos())
        layout->addWidget(makeRow(video));
    // Keeps a few rows together at the top instead of spreading them over the height.
    static_cast<QVBoxLayout*>(layout)->addStretch();
    // New buttons start as "Copy Link", so the "Copied!" mark has to be put back after a rebuild.
    refreshCopied();
}

void MyVideosView::refreshCopied()
{
    const std::optional<QString> copied = m_model->copiedVideoId();
    for (QPushButton* copy : m_rows->findChildren<QPushButton*>(QStringLiteral("copy"))) {
        // The button's parent is its row, whose object name is the video's id.
        const bool marked = copied && copy->parentWidget()->objectName() == *copied;
        copy->setText(marked ? QStringLiteral("Copied!") : QStringLiteral("Copy Link"));
    }
}

QWidget* MyVideosView::row(const QString& videoId) const
{
    // After a rebuild, old rows with the same id stay children of m_rows until the event loop
    // deletes them. They are no longer in the layout, so the index check passes over them.
    for (QWidget* child : m_rows->findChildren<QWidget*>(videoId, Qt::FindDirectChildrenOnly))
        if (!child->property("removed").toBool() && m_rows->layout()->indexOf(child) >= 0)
            return child;
    return nullptr;
}

QPushButton* MyVideosView::rowButton(const QString& videoId, const QString& text) const
{
    QWidget* found = row(videoId);
    if (!found)
        return nullptr;
    // Matches the text currently shown, so a copy button marked as copied is found under "Copied!"
    // and not under "Copy Link".
    for (QPushButton* button : found->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

void MyVideosView::presentDeleteAlert()
{
    const std::optional<VideoItem> video = m_model->videoToDelete();
    // Runs for both directions of the change: a cleared request closes an open alert, and a new
    // one opens it.
    if (!video) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // One alert at a time; a further signal while it is open does not stack a second one.
    if (m_alert)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Video?"),
        QStringLiteral("Delete Video?"), QMessageBox::NoButton, this);
    alert->setIconPixmap(alertIcon(AlertRequest::Style::warning, alert->devicePixelRatioF()));
    // Closing destroys the alert, which fires the destroyed handler below and so clears the
    // request however the alert was closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setInformativeText(displayTitle(*video) + QStringLiteral(" will be permanently deleted."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // Return and Escape both land on Cancel, so deleting takes a deliberate choice.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    QPointer<MyVideosViewModel> model(m_model);
    connect(alert, &QMessageBox::buttonClicked, this, [model, remove](QAbstractButton* clicked) {
        if (!model)
            return;
        if (clicked == remove) {
            // The pending video is copied out of the model and passed on before the request is
            // cleared below.
            if (const std::optional<VideoItem> pending = model->videoToDelete())
                model->deleteVideo(*pending);
        }
        model->setVideoToDelete(std::nullopt);
    });
    // Any other way of closing the alert cancels too.
    connect(alert, &QObject::destroyed, m_model, [model] {
        if (model)
            model->setVideoToDelete(std::nullopt);
    });
    m_alert = alert;
    // open() returns at once, so the answer arrives through the handlers connected above.
    alert->open();
}

void MyVideosView::changeEvent(QEvent* event)
{
    if (event)
        QWidget::changeEvent(event);
    // Real events other than a palette change stop here; the constructor's null event goes on to
    // the colouring.
    if (event && event->type() != QEvent::PaletteChange)
        return;
    // A palette change can arrive while the constructor is still building the pages, before there
    // is an icon to colour.
    if (!m_emptyIcon)
        return;
    const QColor secondary = color(*this, QStringLiteral("secondaryLabelColor"));
    m_emptyIcon->setPixmap(QPixmap::fromImage(Icons::symbolImage(QStringLiteral("film.stack"), 36, secondary)));
    m_failedIcon->setPixmap(
        QPixmap::fromImage(Icons::symbolImage(QStringLiteral("exclamationmark.triangle"), 36, secondary)));
    // Reaches the labels given this object name: the hint on the empty page and the storage usage.
    for (QLabel* secondaryLabel : findChildren<QLabel*>(QStringLiteral("secondary")))
        setTextColor(*secondaryLabel, secondary);
    setTextColor(*m_error, color(*this, QStringLiteral("systemRedText")));
    setTextColor(*m_failedText, color(*this, QStringLiteral("systemRedText")));
    // Rows take their text and lock colours when they are made, so a new palette means making them
    // again. During construction there are none to recolour.
    if (event)
        rebuildRows();
}
