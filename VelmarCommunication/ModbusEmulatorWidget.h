#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

class ConnectCheckBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTcpSocket;
class QTextEdit;

// Hand-operated Modbus master: composes one request, sends it once or
// repeatedly over TCP (Modbus/TCP or RTU framing over the same connection) and
// decodes the answer as bits, 16/32-bit integers or floats in a chosen byte order.
class ModbusEmulatorWidget : public QWidget
{
    Q_OBJECT
public:
    // Interpretation selector positions.
    enum Interpretation { Int16 = 0, Int32 = 1, Float = 2 };

    // One table row: the address as decimal text and its value.
    using Row = QPair<QString, QVariant>;

    // What the request builder reads from the controls.
    struct Request
    {
        int functionCode = 3;
        bool rtu = false;
        int unitId = 1;
        int startAddress = 0;
        int quantity = 1;
        int interpretation = Int16;
        int byteOrder = 1; // byte-order number of the stream
        QList<QVariant> values; // command table Data, row by row
    };

    // What the answer decoder reads from the controls.
    struct Reply
    {
        int functionCode = 3;
        bool rtu = false;
        int startAddress = 0;
        int quantity = 1;
        int interpretation = Int16;
        int byteOrder = 1;
    };

    // The controls, for drivers that stand in for the user (tests, bench).
    struct Controls
    {
        QComboBox *deviceSelector = nullptr;
        QLineEdit *addressEdit = nullptr;
        QCheckBox *rtuSwitch = nullptr;
        QCheckBox *timeSwitch = nullptr;
        QComboBox *functionSelector = nullptr;
        QComboBox *interpretationSelector = nullptr;
        QComboBox *byteOrderSelector = nullptr;
        QSpinBox *writeTimeout = nullptr;
        QSpinBox *readTimeout = nullptr;
        QSpinBox *repeatPeriod = nullptr;
        QSpinBox *repeatCount = nullptr;
        QSpinBox *startAddress = nullptr;
        QSpinBox *deviceAddress = nullptr;
        QSpinBox *quantity = nullptr;
        QLineEdit *commandEdit = nullptr;
        QStandardItemModel *commandModel = nullptr;
        QStandardItemModel *answerModel = nullptr;
        QLineEdit *answerEdit = nullptr;
        QTextEdit *logView = nullptr;
        QCheckBox *autoSend = nullptr;
        ConnectCheckBox *connectSwitch = nullptr;
    };

    explicit ModbusEmulatorWidget(QWidget *parent = nullptr);
    ~ModbusEmulatorWidget() override;

    // Pairs of device name and "host:port#rtu".
    void setDeviceList(const QList<QPair<QString, QString>> &devices);
    // The eight byte-and-word orders; user data is the byte-order number.
    static void fillByteOrders(QComboBox *box);
    bool connectToDevice();

    // Encoded request (Modbus/TCP or RTU form), empty when it cannot be encoded.
    static QByteArray buildRequest(const Request &request);
    // Answer table rows for the answer bytes; never fails, whatever the bytes.
    static QList<Row> decodeReply(const Reply &reply, const QByteArray &answer);
    // Lower-case hexadecimal byte pairs separated by single blanks.
    static QString toHexText(const QByteArray &bytes);
    // Blanks removed, then decoded as hexadecimal.
    static QByteArray fromHexText(const QString &text);

    const Controls &controls() const { return m_ui; }
    QTcpSocket *socket() const { return m_socket; }
    // The blocking send-and-repeat loop of "Send Command", for drivers.
    void runSendLoop() { sendCommand(); }

protected slots:
    void connectChanged(bool state);
    void saveText();
    void makeCommand();
    void sendCommand();
    void parseReply();
    void updateMakeView();
    void deviceListSelected(int index);
    void connectionEstablished();
    void connectionFailed();
    void checkConnection();

private:
    void buildLayout();
    void dropSocket();
    void appendLog(const char *direction, const QString &text);
    static void resetColumns(QStandardItemModel *model);

    Controls m_ui;
    QTableView *m_commandTable = nullptr;
    QTableView *m_answerTable = nullptr;
    QTcpSocket *m_socket = nullptr;
};
