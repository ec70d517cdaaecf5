// A picker row of a tab page: empty and named until the panel's inputs carry
// the catalog pickers, then the picker itself, made once.
#pragma once

#include <functional>

#include <QWidget>

class PickerSlot : public QWidget {
    Q_OBJECT
public:
    explicit PickerSlot(const QString& name, QWidget* parent = nullptr);
    // Makes the picker with `make` unless one is there already; `make` may
    // return null (the slot stays empty).
    void fill(const std::function<QWidget*(QWidget* parent)>& make);
    QWidget* picker() const { return m_picker; }

private:
    QWidget* m_picker = nullptr;
};
