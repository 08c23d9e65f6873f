#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace WidgetTest {

// Runs `handle` on the next modal widget that opens (a dialog started with
// exec()), so a test can answer it. Gives up after timeoutMs; the default is
// long because a loaded machine can take seconds to build a file dialog.
inline void whenModal(std::function<void(QWidget*)> handle, int timeoutMs = 60000)
{
    auto* clock = new QElapsedTimer;
    clock->start();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, clock, handle, timeoutMs]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && clock->elapsed() < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete clock;
        if (modal)
            handle(modal);
    });
    poll->start();
}

// Runs `action` and reports whether a modal widget opened within waitMs;
// one that did is closed.
inline bool opensModal(const std::function<void()>& action, int waitMs = 300)
{
    auto opened = std::make_shared<bool>(false);
    whenModal([opened](QWidget* w) {
        *opened = true;
        w->close();
    }, waitMs);
    action();
    QTest::qWait(waitMs + 50);
    return *opened;
}

// Shows a top-level widget on the offscreen screen and waits until it can take input.
inline bool showAndWait(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowExposed(w);
}

inline void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}
