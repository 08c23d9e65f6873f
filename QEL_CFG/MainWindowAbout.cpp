#include "AboutDialog.h"
#include "MainWindowQEL.h"

#include <BuildStamp.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The About dialog.

QDialog* createAboutDialog(QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(MainWindowQEL::tr("About"));
    auto* layout = new QVBoxLayout(dialog);

    // Formatted field by field, so the all-zero stamp of a build without
    // stamps still reads as a date rather than as nothing.
    const BuildStamp stamp = latestBuildStamp();
    const QString built = QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", stamp.day, stamp.month,
                                            stamp.year, stamp.hour, stamp.minute, stamp.second);
    auto* label = new QLabel(MainWindowQEL::tr("Vozov Odevizadezez") + QStringLiteral("2.5\n")
                                 + MainWindowQEL::tr("Build date:") + QLatin1Char(' ') + built,
                             dialog);
    layout->addWidget(label);
    layout->addStretch();
    auto* close = new QPushButton(MainWindowQEL::tr("Close"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close);
    return dialog;
}

void MainWindowQEL::showAbout()
{
    // The window may go away while the dialog runs (shutdown), taking the
    // dialog with it.
    const QPointer<QDialog> dialog = createAboutDialog(this);
    dialog->exec();
    delete dialog;
}
