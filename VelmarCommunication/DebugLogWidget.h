#pragma once

#include <QWidget>

#include <memory>

class ConnectCheckBox;
class DebugLogBuffer;
class ExtQVariant;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTcpSocket;

// Live view of one debug-log port of a controller: plain UTF-8 text from the
// device, and the level-change and init-log commands to it.
class DebugLogWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 400;
    static constexpr int kConnectTimeoutMs = 5000;

    // The controls, for drivers that stand in for the user (tests).
    struct Controls
    {
        ConnectCheckBox *connectSwitch = nullptr;
        QComboBox *contextSelector = nullptr;
        QComboBox *levelSelector = nullptr;
        QPushButton *setButton = nullptr;
        QPushButton *initButton = nullptr;
        QPushButton *clearButton = nullptr;
        QPushButton *saveButton = nullptr;
        QPlainTextEdit *textView = nullptr;
    };

    explicit DebugLogWidget(QWidget *parent = nullptr);
    ~DebugLogWidget() override;

    // source: the log source's description (members port and ids); hosts: the
    // panel's address selector, read at each connect.
    void setDeviceParams(const ExtQVariant &source, QComboBox *hosts);
    bool connectSocket();
    bool disconnectSockets();

    const Controls &controls() const { return m_ui; }
    const DebugLogBuffer &buffer() const { return *m_buffer; }
    QTcpSocket *socket() const { return m_socket; }
    int port() const { return m_port; }

protected slots:
    void connectChanged(bool state);
    void saveText();
    void setCommand();
    void initCommand();
    void readyToRead();
    void updateText();
    void doclear();
    void socketConnected();
    void socketError();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool isOpen() const;
    void stopConnectTimer();
    void sendLine(const QByteArray &command);

    int m_refreshTimer = -1;
    int m_connectTimer = -1;
    Controls m_ui;
    QComboBox *m_hosts = nullptr;
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<DebugLogBuffer> m_buffer;
    int m_port = 0;
};
