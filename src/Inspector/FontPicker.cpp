/*
 * Shows the selected font's name on a flat, self-painted button and opens a menu of fonts below
 * it. setInputs stores the inputs and refreshes caption and button; buildMenu reads the same
 * stored inputs at each opening, so the menu needs no updating in between. A choice goes out
 * through onSelect, and the button's name changes when setInputs is next called with the new id.
 */
#include <string>

#include <QAbstractButton>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "Inspector/FontPicker.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Model/AnnotationFont.h"
#include "Platform/Ui/Icons.h"

namespace {

// The borderless menu button: the name, 4 points, the up-down chevron.
class MenuButton : public QAbstractButton {
public:
    explicit MenuButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFont(InspectorStyle::font(InspectorStyle::kCaptionPoints));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Matches paintEvent: a name 50 wide is drawn from 2, the chevron takes 56 to 66, and 2 points
    // stay free at the right, 68 in all.
    QSize sizeHint() const override { return { fontMetrics().horizontalAdvance(text()) + 4 + 10 + 4, 18 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(InspectorStyle::focusPen(this));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        const int textWidth = fontMetrics().horizontalAdvance(text());
        painter.setPen(InspectorStyle::label(this, isDown() ? 2 : 1));
        painter.drawText(QRectF(2, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
        InspectorStyle::drawSymbol(painter, QRectF(2 + textWidth + 4, 0, 10, height()),
            QStringLiteral("chevron.up.chevron.down"), 8, InspectorStyle::label(this, 2));
    }
};

} // namespace

FontPicker::FontPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent)
{
    // The button comes first because captionRow takes it, and setInputs needs both the label and
    // the button.
    m_button = new MenuButton(this);
    m_label = InspectorText::captionRow(this, m_button);
    connect(m_button, &QAbstractButton::clicked, this, &FontPicker::openMenu);
    setInputs(std::move(inputs));
}

void FontPicker::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_label->setText(m_inputs.label);
    const QString name = InspectorStyle::text(AnnotationFont::displayName(m_inputs.selected.toStdString()));
    // The button's width follows its text, so a new name needs a new layout pass; an unchanged
    // name skips it.
    if (name != m_button->text()) {
        m_button->setText(name);
        m_button->updateGeometry();
        m_button->update();
    }
}

QString FontPicker::buttonText() const
{
    return m_button->text();
}

QMenu* FontPicker::buildMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    const QIcon check = Icons::symbol(QStringLiteral("checkmark"), InspectorStyle::label(this, 1));
    for (const AnnotationFont::Option& option : AnnotationFont::options) {
        const QString id = InspectorStyle::text(option.id);
        QAction* action = menu->addAction(InspectorStyle::text(option.displayName));
        action->setData(id);
        if (id == m_inputs.selected)
            action->setIcon(check);
        // The action keeps its own copy of the callback, so a setInputs call while the menu is
        // open does not change what a choice calls.
        const auto onSelect = m_inputs.onSelect;
        QObject::connect(action, &QAction::triggered, menu, [onSelect, id] {
            if (onSelect)
                onSelect(id);
        });
    }
    return menu;
}

void FontPicker::openMenu()
{
    // exec runs its own event loop, in which the picker and its child menu may be destroyed. The
    // QPointer is then null, the delete does nothing, and no member is touched after exec.
    QPointer<QMenu> menu = buildMenu(this);
    menu->exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
    delete menu;
}
