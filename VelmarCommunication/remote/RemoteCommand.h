#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// One controller shell command: a title, a command text with "$NAME"
// placeholders, texts by init-system kind and an optional check that turns
// the raw output into a short answer.
class RemoteCommand
{
public:
    using ResultCheck = std::function<QString(const QString&)>;

    RemoteCommand() = default;
    RemoteCommand(const QString& command, const QString& title);

    RemoteCommand& setResultCheck(ResultCheck check);

    QString commandFor(int initSystem) const;
    QStringList placeholders(int initSystem) const;
    // Values replace "$KEY" in ascending key order. HOME is a folder and goes
    // in single-quoted; every other value goes in as it is.
    QString substitute(const QVariantMap& values, int initSystem) const;
    QString checkResult(const QString& output) const;

    // A value as one single-quoted shell word.
    static QString shellQuoted(const QString& value);

    QString title;
    QString command;
    QMap<int, QString> variants;
    ResultCheck resultCheck;
};

// The fixed list of controller commands; positions are part of the contract.
class VelmarCommandContainer : public QObject
{
    Q_OBJECT
public:
    enum Position
    {
        CheckRun = 0,
        ViewLogs = 1,
        StopVelmar = 2,
        StartVelmar = 3,
        RestartDevice = 4,
        GetTime = 5,
        SetTime = 6,
        Custom = 7,
        DownloadFile = 8,
        UploadFile = 9,
        GetFatalLogs = 10,
        ClearFatalLogs = 11
    };

    explicit VelmarCommandContainer(QObject* parent = nullptr);

    // The entry at the position; a default entry outside the list.
    RemoteCommand commands(int position) const;
    int count() const { return list.size(); }

private:
    QList<RemoteCommand> list;
};
