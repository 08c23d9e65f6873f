// Echoplay: replays recorded device replies from the "comm" folder beside the program.

#include "Echoplay.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Echoplay echoplay(QCoreApplication::applicationDirPath() + QStringLiteral("/comm/"));
    return app.exec();
}
