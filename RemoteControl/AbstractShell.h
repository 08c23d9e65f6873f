#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Runs a queue of command texts on a controller and hands back the output
// collected over the whole sequence, once per sequence.
class AbstractShell : public QObject
{
    Q_OBJECT
public:
    enum FinishCode
    {
        Done = 0,
        ConnectionFailed = 1,
        RemoteServerError = 2,
        LocalApplicationError = 3
    };

    using DoneCallback = std::function<void(FinishCode, QString, QString)>;

    explicit AbstractShell(QObject* parent = nullptr);
    ~AbstractShell() override;

    virtual bool exec(QString command);
    virtual bool connectToHost();
    virtual bool disconnectFromHost();

    // A new host, user or password forces a new connection for the next command.
    void setConnectionParams(const QString& host, const QString& user, const QString& password, int timeoutMs);
    void setCommands(const QStringList& commands);
    void setDoneCallback(DoneCallback callback);

    bool execNext();

signals:
    void done(int code, QString result, QString error);

protected slots:
    void internalDone(int code, QString result, QString error);
    void oneDone(int code, QString result, QString error);

protected:
    QString host;
    QString user;
    QString password; // memory only, never logged
    QStringList commands;
    DoneCallback doneCallback;
    QString resultText;
    QString errorText;
    bool needConnect = true;
    int timeoutMs = 5000;
};
