// Arbitrary relay files through the record parsers and the COMTRADE writers.
// The first 6 bytes give the sizes of the configuration, directory and analog
// files (16-bit each, cut to what is left); the rest of the input follows in
// that order and the remainder is the discrete file. Every written line must
// keep its field count and the rows their order.

#include "OscRecord.h"
#include "OscSamples.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Cuts the next piece off the input: data and left are references, so each call starts where the
// previous one ended. A size beyond what remains is cut to it, so a short input gives short or
// empty pieces, never a read past the end.
QByteArray take(const std::uint8_t *&data, std::size_t &left, std::size_t wanted)
{
    const std::size_t n = wanted < left ? wanted : left;
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(n));
    data += n;
    left -= n;
    return bytes;
}

// Counts commas plus one, so empty fields count too: "a,,b" has 3 and an empty line has 1.
std::size_t fields(const std::string &line)
{
    std::size_t n = 1;
    for (char c : line)
        n += c == ',';
    return n;
}

// Splits text whose every line, the last included, must end in CR LF; empty text gives no lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        result.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (at != text.size())
        std::abort();
    // A lone CR or LF stays inside a piece after the split: "a\r\r\n" leaves "a\r", which aborts
    // here.
    for (const std::string &line : result) {
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The static initialiser runs once per process, so later inputs do not install the handler
    // again.
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 6)
        return 0;
    // High byte first: 0x01 0x02 asks for 258 bytes.
    const std::size_t configSize = (std::size_t(data[0]) << 8) | data[1];
    const std::size_t directorySize = (std::size_t(data[2]) << 8) | data[3];
    const std::size_t analogSize = (std::size_t(data[4]) << 8) | data[5];
    data += 6;
    std::size_t left = size - 6;
    const QByteArray config = take(data, left, configSize);
    const QByteArray directoryFile = take(data, left, directorySize);
    const QByteArray analog = take(data, left, analogSize);
    const QByteArray discrete = take(data, left, left);

    OscRecord record;
    // A short configuration must be reported, yet the run goes on, so the writer below also meets
    // a record that was not read whole.
    const bool whole = record.readConfig(config);
    if (whole != (config.size() >= OscRecord::kConfigSize))
        std::abort();

    std::vector<DirectoryEntry> directory;
    // The division rounds down, so a trailing partial entry must not add one.
    readDirectory(directoryFile, directory);
    if (directory.size() != static_cast<std::size_t>(directoryFile.size() / DirectoryEntry::kSize))
        std::abort();
    (void)describeDirectory(directory);
    const DirectoryItem trigger = directory.empty() ? DirectoryItem() : directory.front().analog;
    const QString format = QStringLiteral("MM/dd/yy,hh:mm:ss.zzz000");

    OscSamples samples;
    const bool analogRead = samples.parseAnalog(analog);
    if (static_cast<std::size_t>(samples.rowCount) != samples.rows.size())
        std::abort();
    // Equal neighbouring times pass; only a step backwards aborts.
    if (analogRead) {
        for (std::size_t r = 1; r < samples.rows.size(); ++r) {
            if (samples.rows[r].time < samples.rows[r - 1].time)
                std::abort();
        }
    }
    // Success here must follow the analog result alone, whatever the discrete bytes are.
    const bool discretesRead = samples.parseDiscretes(discrete);
    if (discretesRead != analogRead)
        std::abort();

    const std::vector<std::string> cfg = lines(record.comtradeConfig(
        samples.rowCount, samples.step, trigger.timeText(-750, format), trigger.timeText(0, format)));
    // 48 lines are 2 heading, 8 analog, 32 discrete and 6 closing ones. The size is tested first,
    // which keeps the indexing below in range.
    if (cfg.size() != 48 || fields(cfg[0]) != 2 || fields(cfg[1]) != 3)
        std::abort();
    for (std::size_t i = 2; i < 10; ++i) {
        if (fields(cfg[i]) != 10)
            std::abort();
    }
    for (std::size_t i = 10; i < 42; ++i) {
        if (fields(cfg[i]) != 3)
            std::abort();
    }
    if (fields(cfg[44]) != 2 || cfg[47] != "ASCII")
        std::abort();

    std::string dat;
    samples.comtradeData(dat, record.analogUsed);
    const std::vector<std::string> rows = lines(dat);
    if (rows.size() != samples.rows.size())
        std::abort();
    // Sample number and time, then 8 analog and 32 discrete values: 42 fields.
    for (const std::string &row : rows) {
        if (fields(row) != 2 + 8 + 32)
            std::abort();
    }
    return 0;
}
