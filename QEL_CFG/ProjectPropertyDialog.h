/*
 * Declares a dialog around a single description field; the form built in the constructor is owned
 * here and deleted in the destructor.
 */
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ProjectPropertyDialog;
}

// Edits the description of the open project.
class ProjectPropertyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProjectPropertyDialog(QWidget* parent = nullptr);
    ~ProjectPropertyDialog() override;

    QString projectDescription() const;
    void setProjectDescription(const QString& description);

private:
    Ui::ProjectPropertyDialog* ui;
};
