// The real dialogs: QMessageBox alerts and the Qt folder panel.
#pragma once

#include "App/DialogPresenter.h"

class WidgetDialogPresenter final : public DialogPresenter {
public:
    int runAlert(const AlertRequest& request, QWidget* parent) override;
    std::optional<QString> chooseFolder(const QString& message, const QString& startFolder, QWidget* parent) override;
};
