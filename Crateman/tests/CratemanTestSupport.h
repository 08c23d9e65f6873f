/*
 * Lets a test run the package manager against a local repository process, inside folders of its
 * own and without a user at the screen. CratemanRepository shares files with its peer: the list
 * and package files go in, the recorded requests are read back. CratemanScratch redirects the
 * environment and current folder, so it has to exist before code that reads them. The free
 * functions build list results and check files on disk.
 */
#pragma once

// What the package manager's tests share: the repository stand-in with a
// package list of the test's choosing, a private current folder and program
// home, and an answerer of the message boxes the widget opens.

#include "NetworkClient.h"
#include "PeerProcess.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// peers/crateman_repository.py on 127.0.0.1 on a free port.
class CratemanRepository
{
public:
    // Returns only after the peer's ready line has been read, so url() is meaningful once this
    // gives true. The list file is not made here; setList writes it.
    bool start(const QString& mode = QString())
    {
        m_record = m_folder.filePath(QStringLiteral("record.jsonl"));
        QDir().mkpath(filesFolder());
        QStringList arguments{QStringLiteral(CRATEMAN_PEERS_DIR "/crateman_repository.py"),
                              QStringLiteral("--list"), listPath(), QStringLiteral("--record"), m_record,
                              QStringLiteral("--files"), filesFolder()};
        if (!mode.isEmpty())
            arguments << QStringLiteral("--mode") << mode;
        if (!m_peer.start(peerPython(), arguments))
            return false;
        const QList<QByteArray> words = m_peer.readyLine().split(' ');
        // The port follows the colon in the second word: "host:45123" gives 45123. A missing word
        // or a text without a number gives 0, which counts as failure.
        m_port = words.value(1).mid(words.value(1).indexOf(':') + 1).toInt();
        return m_port > 0;
    }
    QString error() const { return m_peer.error(); }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + QStringLiteral("/repo/index.php");
    }
    QString filesFolder() const { return m_folder.filePath(QStringLiteral("files")); }
    QString listPath() const { return m_folder.filePath(QStringLiteral("list.json")); }

    // The "packageListUser" result from now on.
    bool setList(const QJsonObject& result) const { return writeBytes(listPath(), QJsonDocument(result).toJson()); }
    bool putFile(int id, const QByteArray& bytes) const
    {
        // The file's name is the bare id: id 7 is stored as files/7, without an extension.
        return writeBytes(filesFolder() + QLatin1Char('/') + QString::number(id), bytes);
    }

    // Reads the record anew at each call, so a later call also sees requests made since.
    QList<QJsonObject> requests() const { return readJsonEvents(m_record, QStringLiteral("request")); }
    // The form field of every request, in order.
    QStringList fieldOfRequests(const QString& name) const
    {
        // A request without the field adds nothing, so positions here need not match those in
        // requests().
        QStringList values;
        for (const QJsonObject& request : requests()) {
            for (const QJsonValue& part : request.value(QStringLiteral("parts")).toArray()) {
                if (part[QStringLiteral("name")].toString() == name)
                    values.append(part[QStringLiteral("value")].toString());
            }
        }
        return values;
    }

private:
    static bool writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Declared before m_peer and so destroyed after it: the folder outlasts the process object
    // that uses it.
    QTemporaryDir m_folder;
    PeerProcess m_peer;
    QString m_record;
    int m_port = 0;
};

// A private current folder (Crateman.ini, Crateman-list.yaml), program home
// (CRATEMAN_HOME), key folder and temporary folder for the life of the object.
class CratemanScratch
{
public:
    // m_root is declared first because the environment values are built from its path.
    CratemanScratch()
        : m_previous(QDir::currentPath())
        , m_home("CRATEMAN_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("home"))))
        , m_config("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))))
        , m_temp("TMPDIR", QFile::encodeName(m_root.filePath(QStringLiteral("tmp"))))
    {
        // setCurrent fails on a folder that does not exist, so it comes after the mkpath calls.
        QDir().mkpath(current());
        QDir().mkpath(home());
        QDir().mkpath(m_root.filePath(QStringLiteral("tmp")));
        QDir::setCurrent(current());
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time that is removed.
    ~CratemanScratch() { QDir::setCurrent(m_previous); }

    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString current() const { return m_root.filePath(QStringLiteral("current")); }
    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

private:
    QTemporaryDir m_root;
    QString m_previous;
    ScopedEnvironment m_home;
    ScopedEnvironment m_config;
    ScopedEnvironment m_temp;
};

// Answers every message box that opens while it lives with OK, keeping its
// title and text.
class MessageBoxAnswerer
{
public:
    // A copy of the box's contents, since the box itself may be gone when the test looks.
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxAnswerer()
    {
        // exec() blocks its caller but runs a nested event loop, in which this timer still fires;
        // that is how the box gets closed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Skips other modal widgets, and a box already answered that is still active at the
            // next tick.
            if (!box || box == m_last)
                return;
            // The guarded pointer becomes null when the box is destroyed, so a new box at the same
            // address is not taken for the old one.
            m_last = box;
            m_boxes.append({box->windowTitle(), box->text(), box->icon()});
            box->accept();
        });
        m_timer.start(5);
    }

    const QList<Box>& boxes() const { return m_boxes; }
    // Counts from the object's construction: after one box has been answered, waiting for the next
    // takes a count of 2.
    bool waitFor(int count, int timeoutMs = 20000) const
    {
        return waitForCondition([&] { return m_boxes.size() >= count; }, timeoutMs);
    }

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    QList<Box> m_boxes;
};

// A repository item: the package id, its name (also its title), its file.
inline QJsonObject cratemanItem(int id, const QString& name, const QString& version, int fileId,
                                const QString& extension = QStringLiteral("zip"),
                                const QList<int>& dependencies = {})
{
    // Dependencies {3, 4} become two objects whose dependent_id is 3 and 4; they name package ids,
    // not file ids.
    QJsonArray depends;
    for (int dependency : dependencies)
        depends.append(QJsonObject{{QStringLiteral("dependent_id"), dependency}});
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("title"), name},
        {QStringLiteral("is_visible"), 1},
        {QStringLiteral("dependencies"), depends},
        {QStringLiteral("file"),
         QJsonObject{{QStringLiteral("id"), fileId}, {QStringLiteral("version"), version},
                     {QStringLiteral("ext"), extension}}}};
}

// No items still give a "packages" member, holding an empty array.
inline QJsonObject cratemanList(const QList<QJsonObject>& items)
{
    QJsonArray packages;
    for (const QJsonObject& item : items)
        packages.append(item);
    return QJsonObject{{QStringLiteral("packages"), packages}};
}

inline QByteArray cratemanReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString cratemanSha256(const QByteArray& bytes)
{
    // toHex gives 64 lower-case digits.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
