/*
 * Turns Space, Ctrl+A and mouse releases into signals about the whole selection.
 */
#include "ListWidgetMulti.h"

#include <QKeyEvent>

ListWidgetMulti::ListWidgetMulti(QWidget* parent)
    : QListWidget(parent)
{
}

void ListWidgetMulti::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space) {
        // The first selected checkable item decides the state for all of them.
        bool decided = false;
        Qt::CheckState state = Qt::Checked;
        for (int row = 0; row < count(); ++row) {
            QListWidgetItem* it = item(row);
            // Items without check-state data are not checkable and stay untouched.
            if (!it->data(Qt::CheckStateRole).isValid() || !it->isSelected())
                continue;
            if (!decided) {
                // A checked item followed by an unchecked one leaves both unchecked.
                state = it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
                decided = true;
            }
            it->setCheckState(state);
        }
        e->accept();
        emit checkedChangedMulti();
        return;
    }
    if (e->key() == Qt::Key_A && e->modifiers() == Qt::ControlModifier) {
        // The base class selects first, so listeners see the new selection.
        QListWidget::keyPressEvent(e);
        emit selectionChangedMulti();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void ListWidgetMulti::mouseReleaseEvent(QMouseEvent* e)
{
    // Emitted ahead of itemClicked, which the base class raises while handling the release.
    emit selectionChangedMulti();
    QListWidget::mouseReleaseEvent(e);
}
