// Arbitrary bytes as a repository reply body into the envelope reader. A
// success needs a JSON object whose code is true; the reader gives the same
// outcome for the same bytes.

#include "NetworkClient.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));

    const NetworkResult first = readReplyEnvelope(body);
    const NetworkResult again = readReplyEnvelope(body);
    if (first.ok != again.ok || first.errorText != again.errorText || first.result != again.result)
        __builtin_trap();
    if (first.ok && !QJsonDocument::fromJson(body).isObject())
        __builtin_trap();
    // Whatever the result holds can be walked and printed.
    (void)first.result.toString();
    (void)QJsonDocument::fromVariant(first.result).toJson(QJsonDocument::Compact);
    return 0;
}
