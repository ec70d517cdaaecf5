/*
 * Pushes an override cursor only when a QGuiApplication exists and remembers having done so, which
 * keeps pushes and pops of the stack in balance.
 */
#include <QCursor>
#include <QGuiApplication>

#include "Platform/Ui/CursorStack.h"

CursorGuard::CursorGuard(Qt::CursorShape shape)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_pushed = true;
    }
}

CursorGuard::~CursorGuard()
{
    if (m_pushed)
        QGuiApplication::restoreOverrideCursor();
}

void CursorGuard::change(Qt::CursorShape shape)
{
    if (m_pushed)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
}
