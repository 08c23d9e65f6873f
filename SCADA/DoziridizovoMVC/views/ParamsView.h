#pragma once

#include <QTreeView>

class QAction;

// The parameters of the selected item, grouped, edited in place. Its two
// context actions put parameters back to their defaults; the description of
// the current parameter goes out for the main window to show.
class ParamsView : public QTreeView
{
    Q_OBJECT

public:
    explicit ParamsView(QWidget* parent = nullptr);
    ~ParamsView() override;

    // Follows the selection and the model's changes; call after setModel.
    void connectUpdateActions();

signals:
    void setParamDesc(QString srt);

public slots:
    void updateActions();
    void clearAll();
    void clearCurrent();

private:
    QAction* m_clear = nullptr;
    QAction* m_clearAll = nullptr;
};
