/*
 * Lets the user name a new project's folder and description, and closes with Ok only when the
 * folder can take a project. The path is tested when it is picked and again in accept(), which
 * reads the field afresh.
 */
#include "ProjectCreateWidget.h"
#include "ui_ProjectCreateWidget.h"

#include <views/UserPrompts.h>

#include <QDir>
#include <QFileInfo>

ProjectCreateWidget::ProjectCreateWidget(QWidget* parent) : QDialog(parent), ui(new Ui::ProjectCreate)
{
    ui->setupUi(this);
}

ProjectCreateWidget::~ProjectCreateWidget()
{
    delete ui;
}

QString ProjectCreateWidget::projectDescription() const
{
    return ui->lineEdit_ProjectDesc->text();
}

QString ProjectCreateWidget::projectPath() const
{
    return ui->lineEdit_ProjectPath->text();
}

bool ProjectCreateWidget::isEmptyFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // Without QDir::Hidden a folder holding just hidden entries passes. QDir::System adds broken
    // links on Unix, so a folder with one counts as filled.
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

void ProjectCreateWidget::accept()
{
    // The new project's sub-folders and default templates must not land in
    // an existing project or any other folder with content.
    const QString path = projectPath();
    if (path.trimmed().isEmpty()) {
        UserPrompts::warning(this, tr("Warning"), tr("Project path is empty!"));
        return;
    }
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() catches that case. A
    // path with nothing there passes.
    if ((info.exists() || info.isSymLink()) && !isEmptyFolder(path)) {
        UserPrompts::warning(this, tr("Warning"), tr("Directory is not empty!"));
        return;
    }
    QDialog::accept();
}

void ProjectCreateWidget::on_toolButton_ProjectPath_clicked()
{
    const QString folder = UserPrompts::folderName(UserPrompts::FolderChoice{this, QString(), QString()});
    if (folder.isEmpty())
        return;
    if (isEmptyFolder(folder))
        ui->lineEdit_ProjectPath->setText(folder);
    else
        UserPrompts::warning(this, tr("Warning"), tr("Directory is not empty!"));
}
