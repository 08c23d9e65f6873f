#pragma once

#include <QItemSelection>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QVector>

class QAbstractItemModel;
class QAction;
class QKeyEvent;

// The report file's bytes: a quoted header line and one quoted line per row
// of `model` in its own order, hidden columns left out, each field followed
// by ";" and each line by CR LF. Quotes inside texts are doubled; UTF-8.
QByteArray tableReportCsv(const QAbstractItemModel& model, const QVector<bool>& hiddenColumns);

// The live tag list's table: reports, manual input and random value commands
// through the model's custom roles, spreadsheet copy and paste.
class TableViewCSV : public QTableView
{
    Q_OBJECT

public:
    explicit TableViewCSV(QWidget* parent = nullptr);

    // Stored by the live tag list around a refresh of its tag model.
    QItemSelection savedSelection() const { return m_savedSelection; }
    void setSavedSelection(const QItemSelection& selection) { m_savedSelection = selection; }

    // The selected indexes in visual order, one line per selected row
    // position and one cell per selected column position; holes invalid.
    QVector<QVector<QModelIndex>> selectionGrid() const;
    void copySelection();
    void pasteClipboard();
    // Selects `columns` visual columns by `lines` rows from the current index.
    void selectPasteBlock(int columns, int lines);

public slots:
    void saveCSV();
    void repeat();
    void persistentManualInput();
    void impulseManualInput();
    void RandomValuesAll();
    void RandomValues();
    void RandomValuesStop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    QAction* addCommand(const char* text, void (TableViewCSV::*slot)());
    // Every selected index gets `role` with the value 10; only the role counts.
    void sendRoleToSelection(int role);

    QItemSelection m_savedSelection;
};
