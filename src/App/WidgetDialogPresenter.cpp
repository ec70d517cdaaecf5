/*
 * Shows alerts and a folder panel as modal dialogs, so each call returns only once the user has
 * answered. Both alert methods go through run(), which builds the box, adds an input field if one
 * is wanted, and reports the answer as a position in the request's button list. chooseFolder()
 * stands apart and reports a cancelled panel as an empty optional.
 */
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "App/WidgetDialogPresenter.h"
#include "Platform/Ui/AlertIcon.h"

int WidgetDialogPresenter::runAlert(const AlertRequest& request, QWidget* parent)
{
    return run(request, nullptr, parent);
}

int WidgetDialogPresenter::runTextFieldAlert(const AlertRequest& request, QString& text, QWidget* parent)
{
    return run(request, &text, parent);
}

// `text` goes both ways: it fills the field at first and receives the field's content at the end,
// whichever button closed the box, so callers must look at the index before using it. With a null
// `text` or no placeholder there is no field, and the string stays as it was.
int WidgetDialogPresenter::run(const AlertRequest& request, QString* text, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Norvella"));
    box.setIconPixmap(alertIcon(request.style, box.devicePixelRatioF()));
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    QLineEdit* field = nullptr;
    if (text && request.textFieldPlaceholder) {
        field = new QLineEdit(*text, &box);
        field->setPlaceholderText(*request.textFieldPlaceholder);
        field->setMinimumWidth(260);
    }
    // A request without buttons gets a single OK, whose index is 0.
    const QStringList titles = request.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : request.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default one and answers Return. A cancel
        // button answers Escape; a lone "Cancel" title does too.
        const AlertRequest::Role role = request.roleOf(i);
        // The title counts only when the request gives no roles at all. The buttons "Delete" and
        // "Cancel" without roles make the second one answer Escape; once roles are given, they
        // alone decide.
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
        // QMessageBox may arrange its buttons by role and platform, so this list keeps the
        // request's order for the index returned at the end.
        buttons.append(button);
    }
    if (field) {
        // QMessageBox lays its parts out in a grid, the buttons in the last
        // row: the field goes in their place, under the texts, and the buttons
        // one row lower.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            // These starting values serve when no button box is found: the field then goes into a
            // new row after the last one.
            int row = grid->rowCount();
            int column = 1;
            int rowSpan = 1;
            int columnSpan = grid->columnCount() - 1;
            auto* buttonBox = box.findChild<QDialogButtonBox*>();
            const int index = buttonBox ? grid->indexOf(buttonBox) : -1;
            if (index >= 0) {
                // The position must be read before the removal, which makes the index stale. With
                // the buttons in row 2, `row` becomes 2, they move to row 3 and the field takes
                // row 2. removeWidget() only detaches the button box from the layout and does not
                // delete it.
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                grid->removeWidget(buttonBox);
                grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
            }
            // Starts at column 1 and spans the rest, leaving column 0 free beside the field.
            grid->addWidget(field, row, 1, 1, grid->columnCount() - 1);
        }
        field->setFocus();
    }
    box.exec();
    if (field)
        *text = field->text();
    // indexOf() gives -1 if the box closed without a click on one of the listed buttons.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

std::optional<QString> WidgetDialogPresenter::chooseFolder(
    const QString& message, const QString& startFolder, QWidget* parent)
{
    QFileDialog panel(parent, message, startFolder);
    panel.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, so it depends on the file mode set above.
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    // An accepted panel with no usable path is treated like a cancelled one, so a returned string
    // is not empty.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}
