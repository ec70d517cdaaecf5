// The real dialogs: QMessageBox alerts and the Qt folder panel.
#pragma once

#include "Platform/Ui/DialogPresenter.h"

class WidgetDialogPresenter final : public DialogPresenter {
public:
    int runAlert(const AlertRequest& request, QWidget* parent) override;
    int runTextFieldAlert(const AlertRequest& request, QString& text, QWidget* parent) override;
    std::optional<QString> chooseFolder(const QString& message, const QString& startFolder, QWidget* parent) override;

private:
    int run(const AlertRequest& request, QString* text, QWidget* parent);
};
