/*
 * Lays a button over the right end of a line edit and narrows the text area to match.
 */
#include "BrowseButton.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

QPushButton* addBrowseButton(QLineEdit* edit)
{
    auto* layout = new QHBoxLayout(edit);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* button = new QPushButton(QStringLiteral("..."), edit);
    button->setFixedWidth(25);
    button->setCursor(Qt::PointingHandCursor);
    // The stretch takes up the free width and so pushes the button to the right edge.
    layout->addStretch();
    layout->addWidget(button);
    // Typed text never runs under the button.
    const QMargins m = edit->textMargins();
    edit->setTextMargins(m.left(), m.top(), button->width(), m.bottom());
    return button;
}
