#pragma once

#include <QString>
#include <QWidget>

class AbstractShell;
class AbstractTransfer;
class ExtQVariant;
class QComboBox;
class QTextEdit;

// Base of the remote administration panels: the controller's connection
// settings, one transfer and one shell of the kinds they select, and the
// journal that shows what was sent and what came back.
class AbstractRemoteWidget : public QWidget
{
    Q_OBJECT
public:
    AbstractRemoteWidget(QComboBox* addressBox, QWidget* parent = nullptr);
    ~AbstractRemoteWidget() override;

    // Reads the controller's parameters; replaces the transfer and the shell
    // only when their kinds change.
    void setDevice(const ExtQVariant& parameters);
    void setRegime(int regime);

    AbstractShell* currentShell() const { return shell; }
    AbstractTransfer* currentTransfer() const { return transfer; }
    QTextEdit* journalView() const { return journal; }

public slots:
    void ftpProgress(QString text);
    void saveToFile();

protected:
    virtual void shellFinished(bool ok, QString text);
    virtual void transferFinished(bool ok);
    virtual QString processShellOutput(QString output);

    void onShellDone(int code, const QString& output, const QString& error);
    void onTransferDone(int code);
    // An operation that cannot start: no shell or transfer for the kind.
    void reportMissingShell();
    void reportMissingTransfer();
    void appendJournal(const QString& text);
    QString address() const;
    static QString codeText(int code);

    AbstractShell* shell = nullptr;
    AbstractTransfer* transfer = nullptr;
    QString accountUser;
    QString accountPassword; // memory only
    QString remoteBaseDir;
    int timeoutMs = 0;
    int shellRegime = -1;
    int transferRegime = -1;
    int initSystem = 0;
    QComboBox* addressBox = nullptr;
    QTextEdit* journal = nullptr;
};
