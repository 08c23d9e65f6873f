#pragma once

#include <QDialog>

class NetworkClient;
class QLineEdit;
class QSettings;

// The repository account's e-mail and password, kept in "Crateman.ini"
// (the password sealed for the current user) and handed to the client.
class LoginWindow : public QDialog
{
    Q_OBJECT

public:
    // Reads the stored account into the fields and the client at once.
    LoginWindow(QSettings* settings, NetworkClient* networkClient, QWidget* parent = nullptr);
    ~LoginWindow() override;

public slots:
    void applySettings();

private:
    void storePassword(const QString& password);

    QSettings* settings;
    QLineEdit* emailEdit;
    QLineEdit* passwordEdit;
    NetworkClient* networkClient;
};
