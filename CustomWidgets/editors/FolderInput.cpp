/*
 * Opens a folder dialog from the button or a double click and writes the choice into the text.
 * Every text change then remembers the folder if it exists and emits folderChanged with the
 * normalized path().
 */
#include "FolderInput.h"

#include "BrowseButton.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace {
bool isExistingFolder(const QString& p)
{
    if (p.isEmpty())
        return false;
    const QFileInfo fi(p);
    return fi.exists() && fi.isDir();
}
}

FolderInput::FolderInput(QWidget* parent)
    : CustomEventsLineEdit(parent)
{
    button = addBrowseButton(this);
    connect(button, &QPushButton::clicked, this, &FolderInput::openWindow);
    connect(this, &CustomEventsLineEdit::dblClick, this, &FolderInput::openWindow);
    connect(this, &QLineEdit::textChanged, this, &FolderInput::textChangedS);
}

void FolderInput::openWindow()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Open Directory"), text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!dir.isEmpty())
        setText(dir);
}

void FolderInput::textChangedS(const QString& t)
{
    if (isExistingFolder(t))
        lastExistingPath = t;
    // Emitted on each change of the text, even when path() still gives the earlier folder.
    emit folderChanged(path());
}

QString FolderInput::path() const
{
    QString p;
    // Without acceptMissingPath, a half-typed name falls back to the last folder that existed.
    if (acceptMissingPath)
        p = text();
    else
        p = isExistingFolder(text()) ? text() : lastExistingPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Tested after the replacement, so "\\srv\a" and "//srv/a" both give "\\srv/a/".
    if (p.startsWith(QLatin1String("//")))
        p.replace(0, 2, QStringLiteral("\\\\"));
    // An empty path comes out as "/".
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}
