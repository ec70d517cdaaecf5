// A caption and a compact pop-up menu of the nine annotation and subtitle
// fonts. The button shows the display name of `selected` ("System" for an id
// that no option has); the menu lists every option by display name, the one
// whose id equals `selected` with a checkmark. Choosing an item calls onSelect
// with its id, also for the checked one; the picker never changes `selected`.
#pragma once

#include <functional>

#include <QWidget>

class InspectorText;
class QAbstractButton;
class QMenu;

class FontPicker : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString label;
        QString selected; // a font id; empty for the system font
        std::function<void(const QString&)> onSelect; // empty: absent
    };

    explicit FontPicker(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    QString buttonText() const;
    // The menu as it opens now (built afresh from the inputs); the caller owns it.
    QMenu* buildMenu(QWidget* parent) const;
    QAbstractButton* button() const { return m_button; }

private:
    void openMenu();

    Inputs m_inputs;
    InspectorText* m_label = nullptr;
    QAbstractButton* m_button = nullptr;
};
