#pragma once

// The configuration debug window on the live list's fixture controller, in
// a private working folder (its settings file lands there), with every box
// recorded and answered through the prompt handlers.

#include "ConfigurationDebugWidget.h"
#include "TagsListFixture.h"

#include "GrpcFakeServer.h"
#include "GrpcTagProtocol.h"
#include "gui/ViewTestSupport.h"

#include <views/UserPrompts.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace debugpanel {

// Generous: two loaded cores and sanitizers.
constexpr int eventMs = 20000;

// The current folder for the life of the object.
class WorkingFolder
{
public:
    WorkingFolder() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    QString iniPath() const { return dir.filePath(QStringLiteral("Doziridizovo.ini")); }

    QTemporaryDir dir;
    QString previous;
};

// The gRPC fake with the given options and an optional server state.
inline std::unique_ptr<GrpcFakeServer> startFake(const QString& folder, const QStringList& options,
                                                 const QJsonObject& state = QJsonObject())
{
    QString fixture;
    if (!state.isEmpty()) {
        fixture = folder + QStringLiteral("/runtime.json");
        QFile file(fixture);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(state).toJson());
    }
    auto server = std::make_unique<GrpcFakeServer>(
        QStringList{QStringLiteral("--update-interval-ms"), QStringLiteral("600000")} + options, 90, fixture);
    QString error;
    if (!server->start(&error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    return server;
}

// Calls of one method received by the fake, with their requests.
inline QList<QJsonObject> fakeCalls(const GrpcFakeServer& server, const QString& method)
{
    QList<QJsonObject> out;
    for (const QJsonObject& call : server.requests())
        if (call.value(QStringLiteral("method")).toString().endsWith(QLatin1Char('/') + method))
            out << call.value(QStringLiteral("request")).toObject();
    return out;
}

} // namespace debugpanel

class DebugPanelTest : public TagsListProject
{
protected:
    void SetUp() override
    {
        TagsListProject::SetUp();
        plc->setValue(QStringLiteral("title"), QStringLiteral("Plant A"));
    }

    void TearDown() override
    {
        panel.reset();
        TagsListProject::TearDown();
    }

    // The panel as the main window opens it, without showing it yet.
    ConfigurationDebugWidget& makePanel(int grpcPort = 1)
    {
        panel = std::make_unique<ConfigurationDebugWidget>();
        panel->setPlc(plc);
        panel->setSyncPorts(0, grpcPort);
        panel->setIpList({QStringLiteral("127.0.0.1")});
        return *panel;
    }

    // The gRPC tag client connected to the fake through the VelmarConnect box.
    bool connectGrpc(const GrpcFakeServer& server)
    {
        panel->setSyncPorts(0, server.port());
        panel->tagsList()->velmarGrpcBox()->setChecked(true);
        return waitUntil([&] { return panel->tagsList()->grpcClient()->isConnected(); }, debugpanel::eventMs);
    }

    QString stateText() const { return panel->stateLabel()->text(); }
    QString stateStyle() const { return panel->stateLabel()->styleSheet(); }

    // Runs one indicator refresh to its end.
    bool refreshState()
    {
        QSignalSpy shown(panel.get(), &ConfigurationDebugWidget::velmarStateShown);
        panel->updateVelmarStateIndicator();
        return shown.count() > 0 || shown.wait(debugpanel::eventMs);
    }

    // Made before the panel's threads start and kept until they end.
    LogCapture log;
    debugpanel::WorkingFolder folder;
    ScopedPrompts prompts;
    std::unique_ptr<ConfigurationDebugWidget> panel;
};
