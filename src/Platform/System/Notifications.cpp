/*
 * Keeps a list of observers under a mutex and delivers posts to those whose name matches. A post
 * copies the matching entries, releases the mutex, then calls the handlers directly on the main
 * thread or queues them to it. Each delivery first checks that the token is still registered,
 * which is how a removal also stops deliveries already under way.
 */
#include <algorithm>

#include <QPointer>

#include "Platform/System/MainThread.h"
#include "Platform/System/Notifications.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter()
{
    // The watches capture `this`, so a context destroyed later must not call into a centre that is
    // gone.
    for (const Entry& e : m_entries)
        QObject::disconnect(e.contextWatch);
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const QObject* context, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Tokens count up and are not handed out again on removal, so an old token cannot match a
    // newer observer.
    const Token token = m_nextToken++;
    QMetaObject::Connection watch;
    if (context)
        watch = QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
    // The handler is shared so that a delivery can keep it alive: an observer may remove itself
    // while its own handler runs.
    m_entries.push_back({ token, name, context, std::make_shared<Handler>(std::move(handler)), watch });
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    QMetaObject::Connection watch;
    {
        std::lock_guard lock(m_mutex);
        auto it
            = std::find_if(m_entries.begin(), m_entries.end(), [token](const Entry& e) { return e.token == token; });
        if (it == m_entries.end())
            return;
        // Copied out because erase() destroys the entry; the disconnect then happens with the
        // mutex released. For an observer without a context the connection is empty and
        // disconnecting it does nothing.
        watch = it->contextWatch;
        m_entries.erase(it);
    }
    QObject::disconnect(watch);
}

bool NotificationCenter::isRegistered(Token token) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [token](const Entry& e) { return e.token == token; });
}

std::size_t NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    // Copies let the handlers run without the mutex, which is not recursive: a handler may add,
    // remove or post without a deadlock.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name)
                targets.push_back(e);
    }
    const bool onMain = isMainThread();
    for (const Entry& e : targets) {
        if (onMain) {
            // An earlier handler of this same post may have removed this one.
            if (isRegistered(e.token))
                (*e.handler)(userInfo);
            continue;
        }
        QPointer<const QObject> guard(e.context);
        // A null guard alone could mean either "destroyed" or "never had a context"; only the
        // first may drop the delivery.
        const bool hadContext = e.context != nullptr;
        postToMain([this, guard, hadContext, token = e.token, handler = e.handler, userInfo] {
            if (hadContext && !guard)
                return;
            if (isRegistered(token))
                (*handler)(userInfo);
        });
    }
}
