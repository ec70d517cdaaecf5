/*
 * Builds a centred column of widgets once in the constructor and afterwards only updates it. The
 * account's loading and error signals lead to refresh, which reads the current values back from
 * the account; a palette change leads to applyColors, which sets the icon and the error colour
 * again. Pressing the button hands the account the login page's address.
 */
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Cloud/Views/CloudViewStyle.h"
#include "Cloud/Views/SignInView.h"
#include "Platform/Ui/Icons.h"

using namespace CloudViewStyle;

SignInView::SignInView(AccountControl& account, QWidget* parent)
    : QWidget(parent)
    , m_account(&account)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch();

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);

    m_title = new QLabel(QStringLiteral("Sign in to Norvella"), this);
    m_title->setFont(textFont(TextStyle::headline));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);

    m_signIn = new QPushButton(QStringLiteral("Sign In"), this);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setFixedSize(240, 44);
    m_signIn->setDefault(true);
    m_signIn->setAutoDefault(true);
    layout->addWidget(m_signIn, 0, Qt::AlignHCenter);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // The account is held by a guarded pointer; once it is destroyed, a click does nothing.
        if (m_account)
            m_account->signIn(m_account->origins().webUrl(ServiceOrigins::kLoginPath));
    });

    m_progress = new QProgressBar(this);
    // A minimum and maximum of 0 make Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(96, 6);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("authError"));
    m_error->setFont(textFont(TextStyle::caption));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    // refresh computes the wrapped height from this width, so it must be fixed before the first
    // call.
    m_error->setFixedWidth(280);
    layout->addWidget(m_error, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(&account, &AccountControl::isLoadingChanged, this, &SignInView::refresh);
    connect(&account, &AccountControl::authErrorChanged, this, &SignInView::refresh);
    // The signals report only later changes, so the starting colours and state are set here.
    applyColors();
    refresh();
}

void SignInView::refresh()
{
    if (!m_account)
        return;
    m_progress->setVisible(m_account->isLoading());
    m_error->setText(m_account->authError());
    // A centred label in a layout is not given its wrapped height by itself.
    m_error->setFixedHeight(m_error->heightForWidth(m_error->width()));
    m_error->setVisible(!m_account->authError().isEmpty());
}

void SignInView::applyColors()
{
    // The symbol is drawn into the pixmap in the current colour, so it does not follow the palette
    // by itself.
    m_icon->setPixmap(QPixmap::fromImage(Icons::symbolImage(
        QStringLiteral("person.crop.circle"), 48, color(*this, QStringLiteral("secondaryLabelColor")))));
    setTextColor(*m_error, color(*this, QStringLiteral("systemRedText")));
}

void SignInView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_icon)
        applyColors();
}
