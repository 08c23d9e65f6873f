#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ProjectCreate;
}

// Asks for the description and the folder of a new project. Ok is taken
// only with a folder that is new or empty.
class ProjectCreateWidget : public QDialog
{
    Q_OBJECT

public:
    explicit ProjectCreateWidget(QWidget* parent = nullptr);
    ~ProjectCreateWidget() override;

    QString projectDescription() const;
    QString projectPath() const;

    // No entries but hidden ones; a missing folder is not empty.
    static bool isEmptyFolder(const QString& path);

    // Refuses an empty folder field and a folder with content.
    void accept() override;

private slots:
    void on_toolButton_ProjectPath_clicked();

private:
    Ui::ProjectCreate* ui;
};
