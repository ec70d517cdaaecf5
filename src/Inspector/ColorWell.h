// A titled colour well: a swatch button that opens a colour dialog (Qt's own,
// not the desktop's, with opacity offered). Accepting the dialog with a colour
// other than the bound one writes the binding once and then calls onChanged
// once: one edit per accepted dialog. Cancelling, or accepting the same
// colour, reports nothing. Setting inputs never reports.
#pragma once

#include <functional>

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QWidget>

#include "Inspector/Binding.h"

class InspectorText;
class QAbstractButton;

class ColorWell : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString title;
        Binding<QColor> color;
        std::function<void()> onChanged; // empty: absent
    };

    explicit ColorWell(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    // Re-reads the binding.
    void refresh();

    // Opens the dialog (window-modal, returns at once).
    void openDialog();
    // What accepting the dialog with `color` does.
    void choose(const QColor& color);
    QColorDialog* dialog() const { return m_dialog; }
    QAbstractButton* swatch() const { return m_swatch; }

private:
    Inputs m_inputs;
    InspectorText* m_title = nullptr;
    QAbstractButton* m_swatch = nullptr;
    QPointer<QColorDialog> m_dialog;
};
