/*
 * Declares the panel widget that ties a ModbusServer, its input controls and a list of emulated
 * devices together. Each device is a DeviceEntry pairing a tag table with the register table
 * beneath it. Other code reaches the server, the port list and the entries through the accessors.
 */
#pragma once

// Panel of the Modbus slave emulator: listening ports, emulated devices with
// their tags and registers, value generation and the selected device's log.

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

// Forward declarations are enough here, also for the shared pointers in DeviceEntry:
// std::shared_ptr fixes its deleter when it is created, not when it is destroyed.
class CustomTableView;
class ModbusRegisterModel;
class ModbusServer;
class ModbusTagsModel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTextEdit;

class ModbusServerWidget : public QWidget
{
    Q_OBJECT
public:
    // ModbusTagsModel keeps its own shared pointer to its register model, so a register table
    // outlives the entry for as long as a tag model still uses it.
    struct DeviceEntry
    {
        std::shared_ptr<ModbusTagsModel> tags;
        std::shared_ptr<ModbusRegisterModel> registers;
        int port = 0;
        int deviceAddress = 0;
    };

    explicit ModbusServerWidget(QWidget *parent = nullptr);
    ~ModbusServerWidget() override;

    // What the configuration debug panel fills when it generates devices.
    ModbusServer *modbusServer() const { return m_server; }
    QComboBox *portList() const { return m_portList; }
    // Refers to the live list, not a copy, so it must not be used after the widget is gone.
    const QList<DeviceEntry> &deviceEntries() const { return m_entries; }
    // Address "Listen" binds to; "*" (all interfaces) unless set.
    void setListenAddress(const QString &address) { m_listenAddress = address; }
    QString listenAddress() const { return m_listenAddress; }

signals:
    void generate();

public slots:
    void modbusLogMessage(int port, int deviceAddress, const QByteArray &rx, const QByteArray &tx);
    void deleteClients();
    void deleteServers();
    void addClient(int clientPort = -1, int deviceAddress = -1, const QString &name = QString());

protected slots:
    void addServer();
    void deleteServer();
    void deleteClient(int index = -1);
    void clientSelected(int index);
    void displayChanged();
    void addClientTag();
    void removeClientTag();
    void startGenerateRandom();
    void startGenerateIncrement();
    void stopGenerate();
    void clearLogs();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startGeneration(bool random);

    // The raw pointers from here on have no initializer, so the constructor has to set them before
    // an accessor hands one out.
    ModbusServer *m_server;
    QSpinBox *m_serverPort;
    QCheckBox *m_rtu;
    QComboBox *m_portList;
    QSpinBox *m_devicePort;
    QSpinBox *m_maxAddress;
    QSpinBox *m_deviceAddress;
    QLineEdit *m_title;
    QListWidget *m_deviceList;
    QTabWidget *m_tabs;
    QComboBox *m_typeSelector;
    QComboBox *m_byteOrderSelector;
    QComboBox *m_displaySelector;
    CustomTableView *m_tagView;
    QTableView *m_registerView;
    QTextEdit *m_logView;
    QCheckBox *m_logging;
    QSpinBox *m_period;
    QWidget *m_extra;
    QList<DeviceEntry> m_entries;
    int m_generationTimer = 0;
    bool m_random = false;
    QString m_listenAddress = QStringLiteral("*");
};
