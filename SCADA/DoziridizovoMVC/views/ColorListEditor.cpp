/*
 * Fills a combo box with Qt's named colours and keeps each colour as the item's decoration, so the
 * same stored value draws the swatch, is returned by color() and is matched by setColor().
 */
#include "ColorListEditor.h"

ColorListEditor::ColorListEditor(QWidget* parent) : QComboBox(parent)
{
    const QStringList names = QColor::colorNames();
    for (int i = 0; i < names.size(); ++i) {
        addItem(names.at(i));
        setItemData(i, QColor(names.at(i)), Qt::DecorationRole);
    }
}

ColorListEditor::~ColorListEditor() = default;

QColor ColorListEditor::color() const
{
    return qvariant_cast<QColor>(itemData(currentIndex(), Qt::DecorationRole));
}

void ColorListEditor::setColor(const QColor& color)
{
    setCurrentIndex(findData(color, Qt::DecorationRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}
