/*
 * Holds one line of text, the project description: a caller puts it in before the dialog runs and
 * reads it back afterwards.
 */
#include "ProjectPropertyDialog.h"
#include "ui_ProjectPropertyDialog.h"

ProjectPropertyDialog::ProjectPropertyDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ProjectPropertyDialog)
{
    ui->setupUi(this);
}

ProjectPropertyDialog::~ProjectPropertyDialog()
{
    delete ui;
}

QString ProjectPropertyDialog::projectDescription() const
{
    return ui->lineEdit_ProjectDesc->text();
}

void ProjectPropertyDialog::setProjectDescription(const QString& description)
{
    ui->lineEdit_ProjectDesc->setText(description);
}
