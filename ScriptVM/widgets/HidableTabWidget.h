#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTabWidget>

// A tab widget that remembers every tab added to it, so tabs can be hidden
// and brought back. Visibility flags refer to the order of adding and take
// effect on refreshTabs.
class HidableTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit HidableTabWidget(QWidget* parent = nullptr);

    // Records the tab and shows it.
    int addTab(QWidget* page, const QString& label);
    // Records the flag for the tab added index-th; nothing else changes.
    void setTabVisible(int index, bool visible);
    // Shows again, in the order of adding, every recorded tab not hidden.
    void refreshTabs();

private:
    QList<QPair<QPointer<QWidget>, QString>> m_tabs;
    QMap<int, bool> m_visible;
};
