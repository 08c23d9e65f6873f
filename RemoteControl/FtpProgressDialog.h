#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class AbstractTransfer;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

// Shows one running transfer of any kind, or a series of them: folders,
// current file, progress, status line, an optional pane with the full log
// and raw protocol lines, Close and Stop. Relays the transfer's messages,
// adding the last failure reason to errors.
class FtpProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FtpProgressDialog(QWidget* parent = nullptr);
    ~FtpProgressDialog() override;

    // Not owned; none detaches. Attaching the same transfer again adds no
    // second set of connections.
    void setTransfer(AbstractTransfer* transfer);
    // True for the last transfer of a series.
    void setLastTransfer(bool last);
    bool isAborted() const { return aborted; }

signals:
    void abortClicked();
    void Message(QString message, QString extra = QString(), int severity = 7);

public slots:
    void progress(QString string, bool finish = false);
    void setDirs(QString source, QString dest);
    void setFilename(QString filename);
    void updateProgress(int min, int max);
    void extraChanged(bool state);
    void aborting();
    void ftpRaw(QString cmd, bool isSend);
    void ftpMessage(QString message, QString extra = QString(), int severity = 7);

private:
    bool aborted = false;
    bool lastTransfer = false;
    QString finalText;
    QPointer<AbstractTransfer> transfer;

    QCheckBox* extraCheck = nullptr;
    QTextEdit* logPane = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* filenameLabel = nullptr;
    QLabel* sourceLabel = nullptr;
    QLabel* destLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* stopButton = nullptr;
};
