#pragma once

#include <QWidget>

class CustomEventsLineEdit;
class CustomSortFilterProxyModel;
class QLabel;

// The search bar above a device table view: every change of its text
// re-programs the row filter of the proxy between the view and its table.
class TableFilter : public QWidget
{
    Q_OBJECT

public:
    // The proxy is not owned and may be null (the bar then does nothing).
    TableFilter(bool addStretch, CustomSortFilterProxyModel* proxy, QWidget* parent = nullptr);
    ~TableFilter() override;

    CustomEventsLineEdit* lineEdit() const { return m_edit; }
    QLabel* label() const { return m_label; }

public slots:
    void textChanged(QString text);

private:
    CustomSortFilterProxyModel* m_proxy = nullptr;
    QLabel* m_label = nullptr;
    CustomEventsLineEdit* m_edit = nullptr;
};
