#pragma once

#include "remote/AbstractRemoteWidget.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class VelmarCommandContainer;

// The controller's command console: one entry of the device command set,
// its inputs, "Execute", and the journal of what was sent and answered.
class RemoteShellWidget : public AbstractRemoteWidget
{
    Q_OBJECT
public:
    RemoteShellWidget(QComboBox* addressBox, QWidget* parent = nullptr);

public slots:
    void indexChanged();
    void sendCommand();

protected:
    void shellFinished(bool ok, QString text) override;
    void transferFinished(bool ok) override;
    QString processShellOutput(QString output) override;

private:
    QVariantMap placeholderValues() const;
    // "hh:mm:ss <title>" and a line break: the head of a journal entry.
    QString entryHeader() const;

    QLineEdit* customCommand;
    QLabel* localLabel;
    QLineEdit* localPath;
    QLabel* remoteLabel;
    QLineEdit* remotePath;
    QComboBox* commandList;
    QWidget* periodBox;
    QDateTimeEdit* endDate;
    QDateTimeEdit* stampInput;
    QComboBox* periodList;
    QSpinBox* recordsInput;
    QPushButton* executeButton;
    VelmarCommandContainer* commands;
    // The entry whose answer is awaited; its check reads the answer.
    int runningPosition = -1;
};
