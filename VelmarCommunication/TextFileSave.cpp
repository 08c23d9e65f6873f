/*
 * Turns the answer of a save prompt into a file; an empty name or a file that cannot be opened
 * ends the call silently, and existing content is replaced.
 */
#include "TextFileSave.h"

#include "views/UserPrompts.h"

#include <QFile>

void saveTextToChosenFile(QWidget *parent, const QString &title, const QString &suggestedName,
                          const QString &filter, const QString &text)
{
    UserPrompts::FileChoice choice;
    choice.parent = parent;
    choice.save = true;
    choice.title = title;
    // The suggested name travels in the folder field.
    choice.folder = suggestedName;
    choice.filter = filter;
    const QString name = UserPrompts::fileName(choice);
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(text.toUtf8());
}
