/*
 * Keeps a record of the added tabs apart from those on show, and refreshTabs rebuilds the latter
 * from it.
 */
#include "HidableTabWidget.h"

HidableTabWidget::HidableTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
}

int HidableTabWidget::addTab(QWidget* page, const QString& label)
{
    m_tabs.append(qMakePair(QPointer<QWidget>(page), label));
    return QTabWidget::addTab(page, label);
}

void HidableTabWidget::setTabVisible(int index, bool visible)
{
    m_visible[index] = visible;
}

void HidableTabWidget::refreshTabs()
{
    // Removes the tabs without deleting their pages, so the recorded pointers can be added again.
    clear();
    for (int i = 0; i < m_tabs.size(); ++i) {
        const QPointer<QWidget>& page = m_tabs.at(i).first;
        // A page deleted since it was added is left out.
        if (!page || !m_visible.value(i, true))
            continue;
        // The class's own addTab would record the page twice.
        QTabWidget::addTab(page, m_tabs.at(i).second);
    }
}
