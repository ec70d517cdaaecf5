#include <QAbstractButton>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "App/WidgetDialogPresenter.h"

int WidgetDialogPresenter::runAlert(const AlertRequest& request, QWidget* parent)
{
    return run(request, nullptr, parent);
}

int WidgetDialogPresenter::runTextFieldAlert(const AlertRequest& request, QString& text, QWidget* parent)
{
    return run(request, &text, parent);
}

int WidgetDialogPresenter::run(const AlertRequest& request, QString* text, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Norvella"));
    box.setIcon(request.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    QLineEdit* field = nullptr;
    if (text && request.textFieldPlaceholder) {
        // QMessageBox lays its parts out in a grid; the field goes under the texts.
        field = new QLineEdit(*text, &box);
        field->setPlaceholderText(*request.textFieldPlaceholder);
        field->setMinimumWidth(260);
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(field, grid->rowCount(), 1, 1, grid->columnCount() - 1);
    }
    const QStringList titles = request.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default one and answers Return. A cancel
        // button answers Escape; a lone "Cancel" title does too.
        const AlertRequest::Role role = request.roleOf(i);
        const bool isCancel
            = role == AlertRequest::Role::cancel || (request.roles.isEmpty() && titles[i] == QLatin1String("Cancel"));
        const QMessageBox::ButtonRole qtRole = isCancel ? QMessageBox::RejectRole
            : role == AlertRequest::Role::destructive   ? QMessageBox::DestructiveRole
                                                        : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(titles[i], qtRole);
        if (i == 0)
            box.setDefaultButton(button);
        if (isCancel)
            box.setEscapeButton(button);
        buttons.append(button);
    }
    if (field)
        field->setFocus();
    box.exec();
    if (field)
        *text = field->text();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

std::optional<QString> WidgetDialogPresenter::chooseFolder(
    const QString& message, const QString& startFolder, QWidget* parent)
{
    QFileDialog panel(parent, message, startFolder);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}
