/*
 * Shows the account window as two stacked pages, sign-in and signed-in, and keeps them in step
 * with the account. The account's change signals all lead to one refresh, which reads the current
 * state afresh, picks the page and fills in name, e-mail and storage. Colours are applied
 * separately, because they depend on the palette and not on the account. Button clicks go to the
 * account object or to the dismiss callback given by the owner.
 */
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Cloud/Views/AccountModal.h"
#include "Cloud/Views/CloudViewStyle.h"
#include "Cloud/Views/SignInView.h"
#include "Platform/System/ByteCounts.h"
#include "Platform/Ui/Icons.h"

using namespace CloudViewStyle;

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}
} // namespace

// Both pages are built up front and kept for the life of the window, so switching between them
// creates nothing. The calls at the end rely on the widgets made before them.
AccountModal::AccountModal(AccountControl& account, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_account(&account)
    , m_dismiss(std::move(dismiss))
{
    setFixedSize(320, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Account"), this);
    title->setFont(textFont(TextStyle::headline));
    header->addWidget(title);
    header->addStretch();
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setFlat(true);
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFixedSize(22, 22);
    m_close->setIconSize(QSize(18, 18));
    // Inside a dialog a push button would otherwise become an auto-default button and could be
    // triggered by the Return key.
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a window built without a callback needs this
        // test.
        if (m_dismiss)
            m_dismiss();
    });
    header->addWidget(m_close);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_pages = new QStackedLayout;
    m_signInView = new SignInView(account, this);
    m_pages->addWidget(m_signInView);
    m_signedIn = makeSignedIn();
    m_pages->addWidget(m_signedIn);
    layout->addLayout(m_pages, 1);

    // The list needs one common pointer type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : { &AccountControl::isAuthenticatedChanged, &AccountControl::currentUserChanged,
             &AccountControl::storageChanged })
        connect(&account, signal, this, &AccountModal::refresh);
    // Must follow makeSignedIn(), which creates the labels and buttons that both calls write to.
    // The first refresh() sets the starting page, since no signal has arrived yet.
    applyColors();
    refresh();
}

// Builds the layout and leaves the texts of name, e-mail and storage empty for refresh() to fill.
// The storage bar and its label share one container, so that they can be hidden together.
QWidget* AccountModal::makeSignedIn()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    m_avatar = new QLabel(page);
    identity->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = new QLabel(page);
    m_name->setFont(textFont(TextStyle::subheadline, QFont::Medium));
    m_email = new QLabel(page);
    m_email->setFont(textFont(TextStyle::caption));
    names->addWidget(m_name);
    names->addWidget(m_email);
    identity->addLayout(names);
    identity->addStretch();
    column->addLayout(identity);
    column->addWidget(divider(page));

    m_storage = new QWidget(page);
    auto* storage = new QVBoxLayout(m_storage);
    storage->setContentsMargins(0, 0, 0, 0);
    storage->setSpacing(4);
    m_bar = new StorageBar(m_storage);
    m_bar->setClamped(true);
    m_storageText = new QLabel(m_storage);
    m_storageText->setFont(textFont(TextStyle::caption));
    storage->addWidget(m_bar);
    storage->addWidget(m_storageText);
    column->addWidget(m_storage);
    column->addStretch();

    m_manage = new QPushButton(QStringLiteral("Manage Account"), page);
    m_manage->setMinimumHeight(30);
    m_manage->setAutoDefault(false);
    connect(m_manage, &QPushButton::clicked, this, [this] {
        if (m_account)
            m_account->openAccountPage();
    });
    m_signOut = new QPushButton(QStringLiteral("Sign Out"), page);
    m_signOut->setFlat(true);
    m_signOut->setFont(textFont(TextStyle::subheadline));
    m_signOut->setAutoDefault(false);
    // Signs out first and dismisses last, so the handler touches nothing of the window after the
    // callback has run. The window is dismissed even when the account is gone.
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        if (m_account)
            m_account->signOut();
        if (m_dismiss)
            m_dismiss();
    });
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_manage);
    buttons->addWidget(m_signOut);
    column->addLayout(buttons);
    return page;
}

// Reads the page on display and not the account, so the answer is as of the last refresh().
bool AccountModal::showsSignedIn() const
{
    return m_pages->currentWidget() == m_signedIn;
}

// Rewrites everything on each signal, so the order in which the account's signals arrive does not
// matter. When the account is gone, the last contents stay as they are.
void AccountModal::refresh()
{
    if (!m_account)
        return;
    m_pages->setCurrentWidget(m_account->isAuthenticated() ? m_signedIn : static_cast<QWidget*>(m_signInView));
    const std::optional<AuthUser> user = m_account->currentUser();
    // Without a user the texts are cleared as well as hidden, so the previous user's details do
    // not linger in the labels. A user with an empty name shows just the e-mail, with no blank
    // row.
    m_name->setText(user ? user->name : QString());
    m_name->setVisible(user && !user->name.isEmpty());
    m_email->setText(user ? user->email : QString());
    m_email->setVisible(user && !user->email.isEmpty());

    const qint64 used = m_account->storageUsed();
    const qint64 limit = m_account->storageLimit();
    // A limit of 0 or less means there is nothing to measure against, so bar and text disappear
    // together.
    m_storage->setVisible(limit >= 1);
    // The same limit test prevents a division by zero, and the casts keep the fraction: 250 of
    // 1000 gives 0.25, where whole-number division would give 0. Use beyond the limit gives more
    // than 1, such as 1.2 for 1200 of 1000.
    m_bar->setFraction(limit < 1 ? 0.0 : static_cast<double>(used) / static_cast<double>(limit));
    m_storageText->setText(QStringLiteral("%1 of %2 used").arg(fileByteCount(used), fileByteCount(limit)));
}

// The icons are pictures drawn in a fixed colour and do not follow the palette by themselves, so
// they are made again here with the text colours.
void AccountModal::applyColors()
{
    const QColor secondary = color(*this, QStringLiteral("secondaryLabelColor"));
    m_close->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), secondary));
    m_avatar->setPixmap(
        QPixmap::fromImage(Icons::symbolImage(QStringLiteral("person.crop.circle.fill"), 36, secondary)));
    setTextColor(*m_email, secondary);
    setTextColor(*m_storageText, secondary);
    setTextColor(*m_signOut, color(*this, QStringLiteral("systemRedText")));
}

void AccountModal::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Switching between light and dark appearance arrives as a palette change. The base class has
    // handled the event by then.
    if (event->type() == QEvent::PaletteChange && m_close)
        applyColors();
}
