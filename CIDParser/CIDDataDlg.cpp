/*
 * Builds a modal two-tab dialog over one parsed file and turns its check marks into import lists.
 * loadFile fills the reader, has the tree model build its rows from it, refills the report list
 * and then blocks until a button or a close ends the dialog. Both buttons accept and differ just
 * in the mode flag they set beforehand. selectedTags and selectedReports read the check marks
 * afterwards.
 */
#include "CIDDataDlg.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

// The model keeps a pointer to the reader, which is declared before it and so is constructed
// earlier and destroyed later.
CIDDataDlg::CIDDataDlg(QWidget* parent) : QDialog(parent), model(&reader)
{
    setObjectName(QStringLiteral("CIDDataDlg"));
    auto* layout = new QVBoxLayout(this);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);

    treeView = new QTreeView(tabs);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setAlternatingRowColors(true);
    treeView->setModel(&model);
    auto* selectAll = new QAction(tr("Select all"), this);
    selectAll->setObjectName(QStringLiteral("actionSelectAll"));
    auto* deselectAll = new QAction(tr("Deselect all"), this);
    deselectAll->setObjectName(QStringLiteral("actionDeselectAll"));
    treeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    treeView->addAction(selectAll);
    treeView->addAction(deselectAll);
    tabs->addTab(treeView, tr("Tag tree"));

    reportsModel = new QStandardItemModel(0, 1, this);
    reportsView = new QTableView(tabs);
    reportsView->setObjectName(QStringLiteral("reportsView"));
    reportsView->setModel(reportsModel);
    reportsView->setAlternatingRowColors(true);
    reportsView->verticalHeader()->hide();
    reportsView->setSelectionMode(QAbstractItemView::SingleSelection);
    tabs->addTab(reportsView, tr("Reports"));

    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    createButton = new QPushButton(tr("Create template"), this);
    createButton->setObjectName(QStringLiteral("createButton"));
    updateButton = new QPushButton(tr("Update template"), this);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    buttons->addWidget(createButton);
    buttons->addWidget(updateButton);
    layout->addLayout(buttons);

    connect(createButton, &QPushButton::clicked, this, &CIDDataDlg::CreateTemplateClicked);
    connect(updateButton, &QPushButton::clicked, this, &CIDDataDlg::UpdateTemplateClicked);
    connect(selectAll, &QAction::triggered, this, &CIDDataDlg::OnSelectAll);
    connect(deselectAll, &QAction::triggered, this, &CIDDataDlg::OnDeSelectAll);

    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1000, 800);
}

// Children of the dialog are otherwise deleted by the base class destructor, which runs after the
// member model is already gone.
CIDDataDlg::~CIDDataDlg()
{
    // The views go before the model they show.
    delete tabs;
    tabs = nullptr;
    qDebug() << "/~CIDDataDlg()";
}

void CIDDataDlg::setUpdateEnabled(bool enabled)
{
    updateButton->setEnabled(enabled);
}

// loadFile reads this set while it fills the list, so a later call has no effect on rows already
// shown.
void CIDDataDlg::setExistingReports(const QStringList& reports)
{
    existingReports = QSet<QString>(reports.begin(), reports.end());
}

int CIDDataDlg::loadFile(const QString& path)
{
    // Reading adds to what the reader holds, so without this the previous file's devices and
    // reports would mix with the new ones.
    reader.clear();
    if (!reader.read(path))
        return -1;
    model.build();

    // Clearing also drops the columns and the header text, so both are set again.
    reportsModel->clear();
    reportsModel->setColumnCount(1);
    reportsModel->setHeaderData(0, Qt::Horizontal, tr("Report name"), Qt::EditRole);
    // QMap keys come sorted, so the list is ordered by report id.
    for (auto it = reader.reports.constBegin(); it != reader.reports.constEnd(); ++it) {
        auto* item = new QStandardItem(it.key());
        item->setCheckable(true);
        item->setCheckState(existingReports.contains(it.key()) ? Qt::Checked : Qt::Unchecked);
        reportsModel->appendRow(item);
    }

    reportsView->resizeColumnToContents(0);
    // Expanding comes first because the column widths are measured on the rows that are laid out.
    treeView->expandAll();
    for (int column = 0; column < model.columnCount(); ++column)
        treeView->resizeColumnToContents(column);

    return exec();
}

// Unchecked tags can be in the result through a checked report, and even with nothing checked it
// holds the LINK entry.
QList<CIDTagInfo> CIDDataDlg::selectedTags() const
{
    QSet<QString> checked;
    for (int row = 0; row < reportsModel->rowCount(); ++row) {
        const QStandardItem* item = reportsModel->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            checked.insert(item->text());
    }
    return model.collectTags(checked);
}

QStringList CIDDataDlg::selectedReports() const
{
    QStringList names;
    for (int row = 0; row < reportsModel->rowCount(); ++row) {
        const QStandardItem* item = reportsModel->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            names << item->text();
    }
    return names;
}

// The flag is set before accept ends the modal loop. Closing the dialog otherwise leaves it at its
// earlier value, so it has a meaning only after loadFile returned 1.
void CIDDataDlg::CreateTemplateClicked()
{
    updateMode = false;
    accept();
}

void CIDDataDlg::UpdateTemplateClicked()
{
    updateMode = true;
    accept();
}

void CIDDataDlg::OnSelectAll()
{
    setAllChecked(Qt::Checked);
}

void CIDDataDlg::OnDeSelectAll()
{
    setAllChecked(Qt::Unchecked);
}

// Only top rows are visited, as the model passes a node's mark on to its tags. The report list is
// not touched.
void CIDDataDlg::setAllChecked(Qt::CheckState state)
{
    for (int row = 0; row < model.rowCount(); ++row)
        model.setData(model.index(row, 0), int(state), Qt::CheckStateRole);
}
