/*
 * Edits a tree of title and ini name pairs in a two-column item model and moves it between the
 * model and a file. The toolbar actions work on the tree's current index; sub-entries hang on the
 * first cell of a row. load replaces the rows only after a successful read, and save rebuilds the
 * entries from the rows as they stand. Both use the path given to setFileName, so that comes
 * first.
 */
#include "SchemeListTab.h"

#include <SchemeMenu.h>

#include <QAction>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

SchemeListTab::SchemeListTab(QWidget* parent)
    : QWidget(parent)
{
    model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({tr("Title"), tr("Ini name")});

    tree = new QTreeView(this);
    tree->setModel(model);
    tree->setAlternatingRowColors(true);

    auto* toolBar = new QToolBar(this);
    toolBar->addAction(tr("Add row"), this, &SchemeListTab::addRow);
    toolBar->addAction(tr("Add child"), this, &SchemeListTab::addChild);
    toolBar->addAction(tr("Delete row"), this, &SchemeListTab::deleteRow);
    toolBar->addSeparator();
    toolBar->addAction(tr("Load from SxemMenu.txt"), this, &SchemeListTab::load);
    toolBar->addAction(tr("Save to SxemMenu.txt"), this, &SchemeListTab::save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(tree);
}

SchemeListTab::~SchemeListTab() = default;

void SchemeListTab::setFileName(const QString& fileName)
{
    file = fileName;
}

namespace {

QList<QStandardItem*> emptyRow()
{
    return {new QStandardItem, new QStandardItem};
}

// The item that holds an entry's sub-entries: the row's first cell, so a
// child added from the "Ini name" column still shows and is saved.
QStandardItem* parentCell(QStandardItemModel* model, const QModelIndex& current)
{
    // Without a current index this gives the invisible root, so "Add child" with nothing selected
    // adds a top-level row.
    return current.isValid() ? model->itemFromIndex(current.siblingAtColumn(0)) : model->invisibleRootItem();
}

} // namespace

void SchemeListTab::addRow()
{
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid()) {
        // With no current row there is no level to insert into, so the new row goes to the top of
        // the tree.
        model->insertRow(0, emptyRow());
        return;
    }
    QStandardItem* parent = current.parent().isValid() ? parentCell(model, current.parent())
                                                       : model->invisibleRootItem();
    // The new row becomes the next sibling: with row 2 current it is inserted as row 3 under the
    // same parent.
    parent->insertRow(current.row() + 1, emptyRow());
}

void SchemeListTab::addChild()
{
    QStandardItem* parent = parentCell(model, tree->currentIndex());
    parent->setColumnCount(2);
    parent->appendRow(emptyRow());
    // Opens the parent so the new child shows. For the invisible root the index is invalid and the
    // call does nothing.
    tree->expand(parent->index());
}

void SchemeListTab::deleteRow()
{
    const QModelIndex current = tree->currentIndex();
    // Row numbers count within one parent, hence the parent index. The row's sub-entries are
    // removed with it.
    if (current.isValid())
        model->removeRow(current.row(), current.parent());
}

void SchemeListTab::readItem(QStandardItem* titleItem, QStandardItem* iniItem, const SchemeMenuEntry& entry)
{
    // Iterative: the reader caps the depth, but the tree below it needs no stack.
    struct Pending
    {
        QStandardItem* title;
        QStandardItem* ini;
        const SchemeMenuEntry* entry;
    };
    // The last entry pushed is handled first, but this does not change the row order, since
    // children are appended before they are visited. With children A and B, B is filled first and
    // still stays the second row. The entry pointers refer into the caller's tree, which must stay
    // unchanged during the walk.
    std::vector<Pending> pending{{titleItem, iniItem, &entry}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        next.title->setText(next.entry->title);
        next.ini->setText(next.entry->iniName);
        next.title->setColumnCount(2);
        for (const SchemeMenuEntry& child : next.entry->children) {
            const QList<QStandardItem*> row = emptyRow();
            next.title->appendRow(row);
            pending.push_back({row.at(0), row.at(1), &child});
        }
    }
}

SchemeMenuEntry SchemeListTab::writeItem(const QModelIndex& titleIndex) const
{
    SchemeMenuEntry top;
    // Mirrors readItem: each pending pair joins a model row with the entry to fill, starting at
    // the local result.
    std::vector<std::pair<QModelIndex, SchemeMenuEntry*>> pending{{titleIndex, &top}};
    while (!pending.empty()) {
        const auto [index, entry] = pending.back();
        pending.pop_back();
        entry->title = index.data().toString();
        entry->iniName = index.siblingAtColumn(1).data().toString();
        // Each children vector is resized once, when its own entry is visited, so pointers to its
        // elements hold until they are used. For a leaf the count is 0 and nothing is pushed.
        const int children = model->rowCount(index);
        // Sized before any pointer into it is kept.
        entry->children.resize(static_cast<size_t>(children));
        for (int i = 0; i < children; ++i)
            pending.emplace_back(model->index(i, 0, index), &entry->children[static_cast<size_t>(i)]);
    }
    return top;
}

void SchemeListTab::report(const QString& text, int severity)
{
    emit Message(text, QString(), severity);
}

void SchemeListTab::load()
{
    const SchemeMenuFileResult result = loadSchemeMenuFile(file);
    // Messages are passed on before the result is checked, so a failed read is reported too.
    for (const WksLogLine& message : result.messages)
        report(message.text, message.severity);
    if (!result.ok)
        return;
    // Reached only after a good read; a failed one leaves the present tree as it is. Removing the
    // rows keeps the column headers, which clear() would drop.
    model->removeRows(0, model->rowCount());
    const QList<QStandardItem*> row = emptyRow();
    model->appendRow(row);
    readItem(row.at(0), row.at(1), result.top);
    tree->expandAll();
    tree->resizeColumnToContents(0);
}

void SchemeListTab::save()
{
    // load makes a single top row, but the user can add more beside it, so a list is handed over.
    // It is empty when the tree is.
    std::vector<SchemeMenuEntry> topLevel;
    for (int i = 0; i < model->rowCount(); ++i)
        topLevel.push_back(writeItem(model->index(i, 0)));
    QList<WksLogLine> messages;
    saveSchemeMenuFile(file, topLevel, messages);
    for (const WksLogLine& message : messages)
        report(message.text, message.severity);
}
