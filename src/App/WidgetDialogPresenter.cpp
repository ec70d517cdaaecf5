#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "App/WidgetDialogPresenter.h"

int WidgetDialogPresenter::runAlert(const AlertRequest& request, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Norvella"));
    box.setIcon(request.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    const QStringList titles = request.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default one and answers Return; the rest are
        // plain actions. A "Cancel" title also answers Escape.
        const bool isCancel = titles[i] == QLatin1String("Cancel");
        QPushButton* button = box.addButton(titles[i], isCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0)
            box.setDefaultButton(button);
        if (isCancel)
            box.setEscapeButton(button);
        buttons.append(button);
    }
    box.exec();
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
