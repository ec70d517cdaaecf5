/*
 * Holds the account-sheet flag in memory and signals only real changes.
 */
#include "App/PlaceholderAccount.h"
#include "Platform/System/Log.h"

void PlaceholderAccount::setShowingAccountModal(bool showing)
{
    if (m_showingAccountModal == showing)
        return;
    // Stored before the signal, so slots reading the flag get the new value.
    m_showingAccountModal = showing;
    emit showingAccountModalChanged();
}

void PlaceholderAccount::handleCallback(const QUrl& url)
{
    Q_UNUSED(url);
    qCInfo(Log::auth) << "Received a sign-in callback; signing in is not available in this build";
}
