/*
 * Paints the button in its colour and shows the colour's name as its text. The dialog a click
 * opens ends in setColor, as a direct call does.
 */
#include "ColorButton.h"

#include <QColorDialog>
#include <QPalette>

ColorButton::ColorButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAutoFillBackground(true);
    setColor(QColor(QStringLiteral("#FFFFFF")));
    connect(this, &QPushButton::clicked, this, &ColorButton::dialogColor);
}

QString ColorButton::colorName(const QColor& color)
{
    return color.isValid() ? color.name() : QStringLiteral("??????");
}

void ColorButton::setColor(const QColor& color)
{
    setPalette(QPalette(color.isValid() ? color : QColor(Qt::white)));
    const QString name = colorName(color);
    // Read before setText replaces it: with "#ffffff" shown, setting white again finds equal names
    // and emits nothing.
    const QString previous = text();
    if (!m_hideText)
        setText(name);
    m_color = color;
    if (name != previous)
        emit colorChanged(m_color);
}

void ColorButton::setHideText(bool hide)
{
    m_hideText = hide;
    if (hide)
        setText(QString());
}

void ColorButton::dialogColor()
{
    const QColor chosen = QColorDialog::getColor(m_color, this, tr("Select Color"), QColorDialog::DontUseNativeDialog);
    // A cancelled dialog returns an invalid colour, which leaves the current one in place.
    if (chosen.isValid())
        setColor(chosen);
}
