#pragma once

#include <QString>
#include <QWidget>

// The workstation's user list (users.ini under the scada folder).
// It keeps its own file and buttons, outside the project document.
class UsersTab : public QWidget
{
    Q_OBJECT

public:
    explicit UsersTab(QWidget* parent = nullptr);
    ~UsersTab() override;

    // Where the page's file lives; nothing is read here.
    void setFileName(const QString& fileName);

signals:
    void Message(QString message, QString extra, int severity);

private:
    QString file;
};
