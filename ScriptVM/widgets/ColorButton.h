#pragma once

#include <QColor>
#include <QPushButton>

// A flat button painted in a colour and named after it; picks another colour
// from the colour dialog.
class ColorButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ColorButton(QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    // Emits colorChanged when the colour's name differs from the shown text,
    // so with the text hidden every setting emits.
    void setColor(const QColor& color);

    bool hideText() const { return m_hideText; }
    void setHideText(bool hide);

    // "#rrggbb", or "??????" for an invalid colour.
    static QString colorName(const QColor& color);

signals:
    void colorChanged(QColor color);

public slots:
    void dialogColor();

private:
    QColor m_color;
    bool m_hideText = false;
};
