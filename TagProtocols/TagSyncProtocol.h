#pragma once

#include "TagProtocolBase.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Tag source over CORBA: everything goes through the process-wide
// connection manager of the CORBA connection library. Pushed records are
// written into the receiver's rows on the ORB's thread; written tags go back
// through the server's tag accessor on the caller's thread.
class TagSyncProtocol : public TagProtocolBase
{
    Q_OBJECT

public:
    explicit TagSyncProtocol(QObject* parent = nullptr);
    ~TagSyncProtocol() override;

    void setDataInterface(DataInterface* receiver) override;
    bool isConnected() override;
    bool setValue(int unique, const QString& text, ScriptVariant& out) override;
    void setRandomTags(const std::vector<Velmar::TTag>& tags) override;
    void setTags(const std::vector<Velmar::TTag>& tags) override;

    void setCorbaPort(int port);
    bool isConnecting();

    // The manager's callbacks; public so a servant of one's own can feed
    // the rows the same way.
    bool onConnect(const std::string& ip);
    void onDisconnect(const std::string& ip, const std::string& reason);
    void onNewTags(const std::vector<Velmar::TTag>& tags);

    // Type text of a pushed value's kind.
    static QString kindName(unsigned kind);

public slots:
    void connectSocket(QString ip) override;
    void disconnectSockets() override;

private:
    struct Subscriptions;
    enum class Write { Tags, RandomTags };
    void send(const std::vector<Velmar::TTag>& tags, Write operation);

    std::atomic<bool> connected{false};
    QString address;
    std::unique_ptr<Subscriptions> subscriptions;
    // Whether this client holds one of the manager's user counts.
    bool counted = false;
    std::atomic<DataInterface*> dataInterface{nullptr};
};
