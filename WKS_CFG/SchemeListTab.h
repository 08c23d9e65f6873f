#pragma once

#include <QString>
#include <QWidget>

// The scheme menu of the workstation (Objects/Graphics/SxemMenu.txt under the scada folder).
// It keeps its own file and buttons, outside the project document.
class SchemeListTab : public QWidget
{
    Q_OBJECT

public:
    explicit SchemeListTab(QWidget* parent = nullptr);
    ~SchemeListTab() override;

    // Where the page's file lives; nothing is read here.
    void setFileName(const QString& fileName);

signals:
    void Message(QString message, QString extra, int severity);

private:
    QString file;
};
