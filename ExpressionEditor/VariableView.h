#pragma once

#include <QTreeView>

// Tree of runtime values (variables, stack) with collapse and expand actions
// in its context menu.
class VariableView : public QTreeView
{
    Q_OBJECT

public:
    explicit VariableView(QWidget *parent = nullptr);
};
