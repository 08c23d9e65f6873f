#include "QtLeakSuppressions.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#ifdef SCADA_GUI_TESTS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
// Qt 5 is not built with ThreadSanitizer: the lock of its event queue is
// invisible, so handing queued signal arguments from a worker thread to the
// receiver's thread looks unsynchronised. Read by the runtime at start-up.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n"
           "race:QMetaCallEvent::QMetaCallEvent\n"
           "race:QMetaType::create\n"
           "race:qobjectdefs_impl.h\n"
           // glib's wake-up descriptor of Qt's event dispatcher: written under
           // glib's own (uninstrumented) lock.
           "race:libglib-2.0.so.0\n"
           // A worker object deleted as the compile thread ends asks the
           // window, its signals' sender, for its meta-object; the window's
           // destructor waits for that thread through Qt's lock first.
           "race:ExpressionDialog::metaObject\n"
           // The same for the compile worker itself: the window's signal reads
           // it on the GUI thread, the thread's end deletes it after the quit
           // the window posts through Qt's lock.
           "race:CompileThreads::metaObject\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// LLVM's code emission installs an alternate signal stack of its own on the
// compiling thread; ASan then fails to unmap what it takes for its own stack
// when the thread ends. Options given in ASAN_OPTIONS still apply on top.
extern "C" const char* __asan_default_options()
{
    return "use_sigaltstack=0";
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef SCADA_GUI_TESTS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString dir = QDir::temp().filePath(QStringLiteral("scada-xdg-runtime"));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    }
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
