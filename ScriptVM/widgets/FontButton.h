#pragma once

#include <QFont>
#include <QPushButton>

// A button that shows a font and picks another from the font dialog.
class FontButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FontButton(QWidget* parent = nullptr);

    const QFont& currentFont() const { return m_font; }
    // A font equal to the current one changes nothing.
    void setCurrentFont(const QFont& font);

    // "  family;  size  ".
    static QString fontText(const QFont& font);

signals:
    void fontChanged(QFont font);

public slots:
    void dialogFont();

private:
    QFont m_font;
};
