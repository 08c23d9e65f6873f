#pragma once

#include "AbstractTransfer.h"
#include "ftp/FtpUrlInfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>

class FtpClient;
class QFile;
class QTimer;

// Transfer over FTP (active mode, image type) through FtpClient: makes sure
// the remote folder exists, optionally removes stale configuration entries,
// then moves the files one at a time. Each run ends with exactly one done():
// 0, or the first failure (1 connection/login, 2 remote side, 3 local file).
class FtpTransfer : public AbstractTransfer
{
    Q_OBJECT

public:
    explicit FtpTransfer(QObject* parent = nullptr);
    ~FtpTransfer() override;

    bool upload(bool clean) override;
    bool download(bool replaceLocal) override;

    FtpClient* client() const { return ftp; }

    // Suffix of a download while it is written; renamed when complete.
    static QString partSuffix() { return QStringLiteral(".part"); }

public slots:
    void taskFinished(int id, bool error);
    void taskStarted(int id);
    void newEntry(const FtpUrlInfo& info);
    void uploadProgress(qint64 bytes, qint64 total);
    void abort() override;
    void checkConnection();
    void ftpDone(bool error);

private:
    bool start(bool upload, bool clean, bool replaceLocal);
    void startNextFile();
    void closeAfterFailure(int code);
    void fail(int code);
    void finish(int code);
    void dropOpenFiles();
    bool commitDownload(int id);

    FtpClient* ftp = nullptr;
    QList<int> pendingIds;
    QList<int> doneIds;
    QList<int> failedIds;
    QMap<int, QString> fileOfCommand;
    bool connected = false;
    bool finished = false;
    int loginId = -1;
    int connectId = -1;
    int listId = -1;
    int parentListId = -1;
    int mkdirId = -1;
    int closeId = -1;
    QList<QFile*> openFiles;
    QList<FtpUrlInfo> listingEntries;
    QString portText;
    QMap<QString, QPair<QDateTime, qint64>> listing;
    bool clean = false;
    bool uploading = false;
    bool listed = false;
    bool replaceLocal = true;

    QTimer* connectTimer = nullptr; // one per object; stopped when a run ends
    QMap<int, QFile*> fileOfId;     // command id -> its local file
    int failure = 0;                // first failure of the run, 0 when none
    bool running = false;           // between start and done()
};
