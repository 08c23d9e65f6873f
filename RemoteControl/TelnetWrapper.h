#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;
class QTextDecoder;
class QTimer;

// One entry of the Telnet client's command list.
struct TelnetCommand
{
    // Gets the command's output; returns the number of extra prompts to count.
    std::function<int(const QString&)> resultHandler;
    QByteArray data; // line end included
    QString successText;
    bool waitOnly = false;
    bool closeAfterSend = false;
    bool silent = false;
};

// A small Telnet client: answers the option negotiation with a fixed script,
// logs in on the "login:" and "Password:" prompts, recognises the shell prompt
// by its ending "# " and sends its commands one per prompt.
class TelnetWrapper : public QObject
{
    Q_OBJECT
public:
    explicit TelnetWrapper(QObject* parent = nullptr);
    ~TelnetWrapper() override;

    void connectSocket(const QString& host, int port);
    void setAccount(const QString& user, const QString& password);
    // Owns the command.
    void appendCommand(TelnetCommand* command);
    int commandCount() const { return commands.size(); }
    bool isConnected() const { return connected; }

    // No shell prompt this long after connecting or after the password: loginTimeout.
    void setLoginTimeout(int ms) { loginTimeoutMs = ms > 0 ? ms : 5000; }
    // No prompt this long after a command was sent: commandTimeout.
    void setCommandTimeout(int ms) { commandTimeoutMs = ms; }
    // One read from the socket: negotiation, login, prompts and commands.
    void receiveBytes(const QByteArray& chunk);

    // Stops both time-outs and the connect timer.
    void stopTimers();

    // Machine host name followed by ":0", sent in the display sub-negotiations.
    static QByteArray displayName();
    // The bytes of negotiation step 0 to 3.
    static QByteArray negotiationBytes(int step);

signals:
    void connError();
    void readyToCommands();
    void message(QString data);
    void sockConnected();
    void sockDisconnected();
    void commandResult(int commandIndex, QString result);
    void finished(bool);
    void telnetRaw(QString text, bool isSend);
    void Message(QString message, QString extra = QString(), int severity = 7);
    void loginTimeout();
    void commandTimeout();

public slots:
    void socketConnected();
    void socketConnectionClosed();
    void socketReadyRead();
    void socketError(QAbstractSocket::SocketError error);
    void socketException(int);
    void sendDataString(QString data);
    void sendDataBytearray(QByteArray data);
    void nextCommand();
    void stopCommand();
    void abort();

private:
    void writeBytes(const QByteArray& data, bool logged);
    void parseBuffer();
    void clearCommands();
    void connectTimedOut();
    static QTextDecoder* newDecoder();

    QList<TelnetCommand*> commands;
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    QByteArray refusedOptions;
    QByteArray loginTail; // last bytes read before the shell, for the login prompts
    bool connected = false;
    QTimer* connectTimer = nullptr;
    QTimer* loginTimer = nullptr;
    QTimer* commandTimer = nullptr;
    int negotiationStep = 0;
    int promptCount = -1;
    bool userSent = false;
    bool passwordSent = false;
    QString user;
    QString password; // memory only, never logged
    std::unique_ptr<QTextDecoder> decoder;
    QString output;
    QString prompt;
    int loginTimeoutMs = 5000;
    int commandTimeoutMs = 60000;
};
