#pragma once

#include <QCheckBox>

// Check box that switches a connection of its owner on and off. It turns amber
// on every toggle and then asks the owner through changeConnection; the owner
// reports the connection's state back through connectionState (green or red).
// The box never looks at the connection itself.
class ConnectCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    static const char *pendingStyle();
    static const char *connectedStyle();
    static const char *disconnectedStyle();

    explicit ConnectCheckBox(const QString &text, QWidget *parent = nullptr);

signals:
    void changeConnection(bool state);

public slots:
    // A report never changes the check state.
    void connectionState(bool state);
    void checkboxChanged(bool);
};
