/*
 * Opens one file dialog from both the button and a double click, and writes the choice into the
 * text. The resulting text change updates the remembered paths before fileChanged reports path().
 */
#include "FileInput.h"

#include "BrowseButton.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

FileInput::FileInput(QWidget* parent)
    : CustomEventsLineEdit(parent)
{
    button = addBrowseButton(this);
    connect(button, &QPushButton::clicked, this, &FileInput::openWindow);
    connect(this, &CustomEventsLineEdit::dblClick, this, &FileInput::openWindow);
    connect(this, &QLineEdit::textChanged, this, &FileInput::textChangedS);
}

void FileInput::openWindow()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select file"), text(), fileFilter);
    // An empty result means the dialog was cancelled.
    if (!file.isEmpty())
        setText(file);
}

void FileInput::textChangedS()
{
    const QString t = text();
    // A folder passes this test as well.
    if (!t.isEmpty() && QFileInfo::exists(t))
        lastExistingPath = t;
    if (t == lastText)
        return;
    lastText = t;
    emit fileChanged(path());
}

QString FileInput::path() const
{
    QString p = acceptMissingPath ? lastText : lastExistingPath;
    const bool network = p.startsWith(QLatin1String("\\\\"));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "\\srv\a" has become "//srv/a" by now and ends up as "\\srv/a".
    if (network)
        p.replace(0, 2, QStringLiteral("\\\\"));
    return p;
}
