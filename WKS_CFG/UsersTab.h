#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class QStandardItemModel;
class QTableView;

// The workstation's user list (users.ini under the scada folder): login,
// user name, password and the five rights per user. It keeps its own file
// and buttons, outside the project document.
class UsersTab : public QWidget
{
    Q_OBJECT

public:
    enum Column { Login, UserName, Password, FirstFlag, ColumnCount = FirstFlag + 5 };

    explicit UsersTab(QWidget* parent = nullptr);
    ~UsersTab() override;

    // Where the page's file lives; nothing is read here.
    void setFileName(const QString& fileName);
    QString fileName() const { return file; }

    QTableView* view() const { return table; }
    // The password column shows bullets; its edit role holds the password.
    QStandardItemModel* itemModel() const { return model; }

signals:
    void Message(QString message, QString extra, int severity);

public slots:
    void addRow();
    void deleteRow();
    void load();
    void save();

private:
    void setLastRowCell(int column, const QVariant& value);
    void report(const QString& text, int severity);

    QString file;
    QTableView* table = nullptr;
    QStandardItemModel* model = nullptr;
};
