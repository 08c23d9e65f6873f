#pragma once

#include <QColor>
#include <QComboBox>

// A combo box of the named colours, each item showing its swatch.
class ColorListEditor : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor USER true)

public:
    explicit ColorListEditor(QWidget* parent = nullptr);
    ~ColorListEditor() override;

    // The colour of the current item; invalid when none is current.
    QColor color() const;
    // Makes current the first item of exactly that colour, or none.
    void setColor(const QColor& color);
};
