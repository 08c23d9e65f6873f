/*
 * Shows the current font's family and size on a white button and opens the font dialog on a click.
 * Dialog and callers share setCurrentFont, which updates text and signal together.
 */
#include "FontButton.h"

#include <QFontDialog>
#include <QPalette>

FontButton::FontButton(QWidget* parent)
    : QPushButton(parent)
    , m_font(font())
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, QColor(QStringLiteral("#FFFFFF")));
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#FFFFFF")));
    setPalette(pal);
    setText(fontText(m_font));
    connect(this, &QPushButton::clicked, this, &FontButton::dialogFont);
}

QString FontButton::fontText(const QFont& font)
{
    // A font sized in pixels has a point size of -1, which is then the number shown.
    return QStringLiteral("  ") + font.family() + QStringLiteral(";  ") + QString::number(font.pointSize())
        + QStringLiteral("  ");
}

void FontButton::setCurrentFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    setText(fontText(m_font));
    emit fontChanged(m_font);
}

void FontButton::dialogFont()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_font, this, tr("Select font"));
    // Cancelling returns the initial font, so only the flag tells a choice.
    if (ok)
        setCurrentFont(chosen);
}
