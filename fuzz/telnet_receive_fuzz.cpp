// Arbitrary bytes into the Telnet client's receive side. The whole input goes
// through the text splitter and the option refusals, in one piece and cut in
// chunks of 1 + (first byte) bytes as a socket would hand them over; then the
// input, cut in three by the next two bytes, is taken as received text, sent
// command and known prompt for the output trimming. Invariants are checked.
// Last, the same chunks go through the client's whole receive path (login,
// prompts, three queued commands whose handlers add 0 to 2 extra prompts, as
// the second byte says), without a connection.

#include "TelnetReceive.h"
#include "TelnetWrapper.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkTexts(const QByteArray& bytes)
{
    int total = 0;
    for (const QByteArray& text : telnetTexts(bytes)) {
        check(!text.isEmpty());
        check(!text.contains('\0') && !text.contains('\xFF'));
        check(bytes.contains(text));
        total += text.size();
    }
    check(total <= bytes.size());
}

void checkRefusals(const QByteArray& bytes, QByteArray& refused, QByteArray& answered)
{
    const QByteArray answer = refuseUnknownOptions(bytes, refused);
    check(answer.size() % 3 == 0);
    for (int i = 0; i < answer.size(); i += 3) {
        check(answer.at(i) == '\xFF');
        check(answer.at(i + 1) == '\xFC' || answer.at(i + 1) == '\xFE');
        const QByteArray triple = answer.mid(i, 3);
        // each option is refused once per connection
        for (int j = 0; j < answered.size(); j += 3)
            check(answered.mid(j, 3) != triple);
        answered += triple;
    }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void runWrapper(const QByteArray& input, int chunk, uint8_t handlerBits)
{
    TelnetWrapper wrapper;
    wrapper.setAccount(QStringLiteral("root"), QStringLiteral("secret"));
    const int commands = 3;
    for (int k = 0; k < commands; ++k) {
        auto* command = new TelnetCommand;
        command->data = "echo " + QByteArray::number(k) + '\r';
        const int extra = (handlerBits >> (2 * k)) % 3;
        command->resultHandler = [extra](const QString&) { return extra; };
        command->waitOnly = (handlerBits >> 6) & 1;
        wrapper.appendCommand(command);
    }
    int results = 0;
    QObject::connect(&wrapper, &TelnetWrapper::commandResult, [&](int index, const QString&) {
        check(index >= 0 && index < commands);
        ++results;
    });
    for (int at = 0; at < input.size(); at += chunk)
        wrapper.receiveBytes(input.mid(at, chunk));
    check(results <= input.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int chunk = 1 + data[0];

    checkTexts(input);
    QByteArray refused;
    QByteArray answered;
    for (int at = 0; at < input.size(); at += chunk) {
        const QByteArray piece = input.mid(at, chunk);
        checkTexts(piece);
        checkRefusals(piece, refused, answered);
    }

    const QString text = QString::fromUtf8(input.constData() + 3, input.size() - 3);
    const int first = qMin(int(data[1]), text.size());
    const int second = qMin(int(data[2]), text.size() - first);
    const QString received = text.mid(first + second);
    const QString command = text.left(first);
    const QString prompt = text.mid(first, second);
    const QString output = commandOutput(received, command, prompt);
    check(output.size() <= received.size());
    check(received.contains(output));
    check(!output.endsWith(QLatin1Char('\n')) && !output.endsWith(QLatin1Char('\r')));
    endsWithShellPrompt(received);
    lastLine(received);

    runWrapper(input, chunk, data[1]);
    return 0;
}
