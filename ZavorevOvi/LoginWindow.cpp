/*
 * Lets the user edit the repository account and keeps two places in step with it: the settings,
 * which hold it between runs, and the network client, which sends it. Building the dialog already
 * hands the stored account to the client, so requests can carry it without the dialog being shown.
 * After that only Ok changes either place, through applySettings and storePassword; a password
 * passes through PasswordProtection on its way into and out of the settings.
 */
#include "LoginWindow.h"

#include "NetworkClient.h"
#include "PasswordProtection.h"

#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const char emailKey[] = "email";
const char passwordKey[] = "password";
} // namespace

LoginWindow::LoginWindow(QSettings* settings, NetworkClient* networkClient, QWidget* parent)
    : QDialog(parent), settings(settings), emailEdit(new QLineEdit(this)), passwordEdit(new QLineEdit(this)),
      networkClient(networkClient)
{
    passwordEdit->setEchoMode(QLineEdit::Password);

    // Has no parent yet; addLayout below makes it part of the outer layout, which belongs to the
    // dialog.
    auto* form = new QFormLayout;
    form->addRow(tr("E-mail:"), emailEdit);
    form->addRow(tr("password:"), passwordEdit);

    auto* okButton = new QPushButton(tr("Ok"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    okButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &LoginWindow::applySettings);
    // Cancel leaves settings and client alone. The fields are filled only in this constructor, so
    // text typed before a cancel is still there if the same dialog is shown again.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    const QString email = settings->value(QLatin1String(emailKey)).toString();
    const QString stored = settings->value(QLatin1String(passwordKey)).toString();
    PasswordProtection protection;
    QString password;
    switch (protection.unprotect(stored, password)) {
    case PasswordProtection::Opened::Clear: {
        // A clear value of an earlier version leaves the file as soon as it
        // is seen; without a usable key it stays as it was.
        QString sealed;
        if (protection.protect(password, sealed)) {
            settings->setValue(QLatin1String(passwordKey), sealed);
            // QSettings would otherwise write the change some time later, and the clear value
            // would stay in the file until then.
            settings->sync();
        } else {
            qWarning().noquote() << "Stored password left unprotected:" << protection.errorText();
        }
        break;
    }
    case PasswordProtection::Opened::Failed:
        qWarning().noquote() << "Stored password ignored:" << protection.errorText();
        break;
    case PasswordProtection::Opened::Empty:
    case PasswordProtection::Opened::Protected:
        break;
    }

    emailEdit->setText(email);
    passwordEdit->setText(password);
    networkClient->setCredentials(email, password);
}

LoginWindow::~LoginWindow() = default;

// The client gets the password before it is stored, so this session can use it even when
// protection fails and nothing is kept.
void LoginWindow::applySettings()
{
    const QString email = emailEdit->text();
    const QString password = passwordEdit->text();
    networkClient->setCredentials(email, password);
    settings->setValue(QLatin1String(emailKey), email);
    storePassword(password);
    accept();
}

void LoginWindow::storePassword(const QString& password)
{
    if (password.isEmpty()) {
        settings->setValue(QLatin1String(passwordKey), QString());
        return;
    }
    PasswordProtection protection;
    QString stored;
    if (protection.protect(password, stored)) {
        settings->setValue(QLatin1String(passwordKey), stored);
        return;
    }
    // Never written in clear: without a usable key the password is not kept
    // and has to be typed again after a restart.
    settings->remove(QLatin1String(passwordKey));
    qWarning().noquote() << "Password not stored:" << protection.errorText();
}
