#pragma once

#include "CIDFileModel.h"
#include "CIDReader.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeView;

// The import dialog of an SCL file: the logical nodes with their data
// attributes as a checkable tree and the report control blocks as a
// checkable list. The owner keeps one and, per import, calls
// setUpdateEnabled, setExistingReports and loadFile, then reads updateMode,
// selectedTags and selectedReports.
class CIDDataDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CIDDataDlg(QWidget* parent = nullptr);
    ~CIDDataDlg() override;

    void setUpdateEnabled(bool enabled);
    // Reports with these ids start checked when a file is loaded.
    void setExistingReports(const QStringList& reports);
    // Reads the file and runs the dialog modally: 1 accepted (either
    // button), 0 closed otherwise, -1 when the file was not read (the
    // dialog is then not shown and keeps the previous file's rows).
    int loadFile(const QString& path);

    // The checked attributes and those in a data set of a checked report.
    QList<CIDTagInfo> selectedTags() const;
    // The texts of the checked report rows, in row order.
    QStringList selectedReports() const;

    // True when the dialog was last accepted with "Update template".
    bool updateMode = false;

private slots:
    void CreateTemplateClicked();
    void UpdateTemplateClicked();
    void OnSelectAll();
    void OnDeSelectAll();

private:
    void setAllChecked(Qt::CheckState state);

    CIDReader reader;
    CIDFileModel model;
    QTreeView* treeView = nullptr;
    QPushButton* createButton = nullptr;
    QPushButton* updateButton = nullptr;
    QTableView* reportsView = nullptr;
    QStandardItemModel* reportsModel = nullptr;
    QTabWidget* tabs = nullptr;
    QSet<QString> existingReports;
};
