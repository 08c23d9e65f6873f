#pragma once

#include <QTableView>

// The tag view of the slave emulator panel.
class CustomTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;
};
