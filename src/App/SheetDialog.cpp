/*
 * Hosts a caller-made view in a window-modal dialog that deletes itself on close. The dismiss
 * action and Escape both end in finished(), where a flag lets dismissed() through once.
 */
#include <QPointer>
#include <QVBoxLayout>

#include "App/SheetDialog.h"

SheetDialog::SheetDialog(QWidget* window, const QString& title,
    const std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>& makeContent)
    : QDialog(window)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the dialog at its content's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The view may hold the action longer than the dialog lives; the guarded pointer turns a late
    // call into a no-op.
    QPointer<SheetDialog> self(this);
    m_content = makeContent(
        [self] {
            if (self)
                self->dismiss();
        },
        this);
    layout->addWidget(m_content);
    connect(this, &QDialog::finished, this, [this] {
        if (m_dismissed)
            return;
        m_dismissed = true;
        emit dismissed();
    });
}

void SheetDialog::dismiss()
{
    done(QDialog::Accepted);
}
