/*
 * Finds how many bytes a 7z archive says it will unpack to by reading its headers only; the files'
 * contents are never unpacked. The fixed 32-byte start gives the place of the header, which may
 * itself be packed with LZMA or LZMA2 and is then unpacked in memory first. A Reader walks the
 * header's bytes in strict order and gathers pack positions, coders and sizes into Streams, from
 * which the total is summed. A read past the end sets a flag in the Reader that stays set, so
 * callers may read several values and check once. Structural refusals come back as false instead,
 * so both have to be watched.
 */
#include "archive/SevenZipHeader.h"

#include <QByteArray>
#include <QFile>

#include <lzma.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Header parts larger than this are no configuration archive.
constexpr qint64 kMaxHeader = qint64(64) << 20;
// Bounds the loops and vectors whose length comes from the archive, so a few damaged bytes can't
// demand billions of entries.
constexpr quint64 kMaxCount = 1u << 20;
// Serves both decoders: as liblzma's memory limit for LZMA and as the largest accepted dictionary
// for LZMA2.
constexpr uint64_t kDecoderMemory = uint64_t(256) << 20;

enum Id : quint8
{
    // Zero is also what Reader::byte() returns past the end, so loops that run until End stop on a
    // cut-off header too; ok() tells the two cases apart.
    End = 0x00,
    Header = 0x01,
    ArchiveProperties = 0x02,
    AdditionalStreamsInfo = 0x03,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    EncodedHeader = 0x17,
};

// Reads n bytes, at most 8, with the lowest first: 2C 01 gives 0x012C, or 300. The cast to quint8
// keeps bytes from 0x80 up from being sign-extended where char is signed.
quint64 le(const char* p, int n)
{
    quint64 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | quint8(p[i]);
    return v;
}

struct Coder
{
    QByteArray id;
    QByteArray properties;
};

// The entries of folders and unpackSizes match by index: unpackSizes[i] has one size for each
// output of the coders in folders[i], in-between results included. packPos counts from the end of
// the 32-byte start, not from the start of the file.
struct Streams
{
    quint64 packPos = 0;
    std::vector<quint64> packSizes;
    std::vector<std::vector<Coder>> folders;
    std::vector<std::vector<quint64>> unpackSizes;
};

// Keeps bare pointers into the array it was given, so that array must outlive the Reader and stay
// unchanged while it is read.
class Reader
{
public:
    Reader(const QByteArray& bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    bool ok() const { return m_ok; }

    quint8 byte()
    {
        if (m_p >= m_end) {
            m_ok = false;
            return 0;
        }
        return quint8(*m_p++);
    }

    // The length is compared as quint64 before it is narrowed to int, so a huge value from the
    // archive fails here instead of wrapping. A failure also moves to the end, which makes later
    // reads fail as well.
    QByteArray bytes(quint64 n)
    {
        if (quint64(m_end - m_p) < n) {
            m_ok = false;
            m_p = m_end;
            return {};
        }
        QByteArray out(m_p, int(n));
        m_p += n;
        return out;
    }

    // The format's variable-length number: the leading one bits of the
    // first byte count the bytes that follow.
    quint64 number()
    {
        const quint8 first = byte();
        quint8 mask = 0x80;
        quint64 value = 0;
        for (int i = 0; i < 8; ++i) {
            // The bits below the first zero bit are the top of the value. For 81 23, the first
            // round takes 0x23 as the low byte; the second finds the 0x40 bit clear and adds (0x81
            // & 0x3F) << 8, giving 0x123. A first byte of FF never gets here and takes all eight
            // following bytes.
            if ((first & mask) == 0)
                return value | (quint64(first & (mask - 1)) << (8 * i));
            value |= quint64(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // Gives 0 after any failure, so a loop bounded by the result doesn't run at all.
    quint64 count()
    {
        const quint64 n = number();
        if (n > kMaxCount)
            m_ok = false;
        return m_ok ? n : 0;
    }

    // Steps over n checksums of 4 bytes each. A nonzero first byte means all are present;
    // otherwise a bitmap follows, highest bit first. With n = 10 and the bitmap A0 40, entries 0,
    // 2 and 9 are present, so 12 bytes are skipped.
    void digests(quint64 n)
    {
        quint64 defined = n;
        if (byte() == 0) {
            defined = 0;
            quint8 bits = 0;
            for (quint64 i = 0; i < n && m_ok; ++i) {
                if (i % 8 == 0)
                    bits = byte();
                defined += (bits >> (7 - i % 8)) & 1;
            }
        }
        bytes(4 * defined);
    }

    // Reads one folder: its coders, then how they are wired together. The wiring is read only to
    // reach the next folder, while outputs tells streams() how many unpacked sizes to expect. A
    // false return may leave ok() true, so the result itself must be checked.
    bool folder(std::vector<Coder>& coders, quint64& outputs)
    {
        const quint64 numCoders = count();
        if (numCoders == 0 || numCoders > 64)
            return false;
        quint64 inputs = 0;
        outputs = 0;
        for (quint64 i = 0; i < numCoders && m_ok; ++i) {
            const quint8 flags = byte();
            if (flags & 0x80)
                return false;
            Coder coder;
            // The low four bits of the flags are the length of the id; 0x10 announces explicit
            // input and output counts, 0x20 a block of properties.
            coder.id = bytes(flags & 0x0F);
            quint64 in = 1;
            quint64 out = 1;
            if (flags & 0x10) {
                in = count();
                out = count();
            }
            if (flags & 0x20)
                coder.properties = bytes(number());
            inputs += in;
            outputs += out;
            coders.push_back(coder);
        }
        if (!m_ok || outputs == 0 || outputs > 64 || inputs > 64)
            return false;
        // Every output but the last one feeds another coder's input, and each such link is a pair
        // of indexes.
        for (quint64 i = 0; i + 1 < outputs; ++i) {
            number();
            number();
        }
        // Keeps the unsigned subtraction below from wrapping.
        if (inputs + 1 < outputs)
            return false;
        // Inputs not fed by another coder come from packed streams. With 7 inputs and 4 outputs, 3
        // links leave 4 packed streams and four indexes follow; a single packed stream has no
        // index stored.
        const quint64 packed = inputs - (outputs - 1);
        if (packed > 1) {
            for (quint64 i = 0; i < packed; ++i)
                number();
        }
        return m_ok;
    }

    // Blocks are told apart by their id, and an unknown one is refused because its length can't be
    // known. A number cut off at the end inside a block is noticed at the next id.
    bool streams(Streams& s)
    {
        for (;;) {
            const quint8 id = byte();
            if (!m_ok)
                return false;
            if (id == End || id == SubStreamsInfo)
                return true; // the sizes are known; the rest splits them
            if (id == PackInfo) {
                s.packPos = number();
                const quint64 n = count();
                for (quint8 sub = byte(); m_ok && sub != End; sub = byte()) {
                    if (sub == Size) {
                        for (quint64 i = 0; i < n; ++i)
                            s.packSizes.push_back(number());
                    } else if (sub == Crc) {
                        digests(n);
                    } else {
                        return false;
                    }
                }
            } else if (id == UnpackInfo) {
                if (byte() != Folder)
                    return false;
                const quint64 n = count();
                if (byte() != 0) // folders kept outside the header
                    return false;
                std::vector<quint64> outputs;
                for (quint64 i = 0; i < n && m_ok; ++i) {
                    std::vector<Coder> coders;
                    quint64 out = 0;
                    if (!folder(coders, out))
                        return false;
                    s.folders.push_back(coders);
                    outputs.push_back(out);
                }
                if (byte() != CodersUnpackSize)
                    return false;
                // The sizes of all folders come after the last folder, hence the output counts
                // kept from the loop above.
                for (quint64 out : outputs) {
                    std::vector<quint64> sizes;
                    for (quint64 i = 0; i < out; ++i)
                        sizes.push_back(number());
                    s.unpackSizes.push_back(sizes);
                }
                for (quint8 sub = byte(); m_ok && sub != End; sub = byte()) {
                    if (sub != Crc)
                        return false;
                    digests(n);
                }
            } else {
                return false;
            }
        }
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

// The LZMA-packed header through liblzma's .lzma reader: its 13-byte head is
// the coder's 5 property bytes and the known unpacked size.
bool decodeLzma(const QByteArray& properties, const QByteArray& packed, quint64 size, QByteArray& out)
{
    if (properties.size() != 5 || size > quint64(kMaxHeader))
        return false;
    QByteArray input = properties;
    // The size goes in as 8 bytes, lowest first: 300 becomes 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        input.append(char((size >> (8 * i)) & 0xFF));
    input.append(packed);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, kDecoderMemory) != LZMA_OK)
        return false;
    out = QByteArray(int(size), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(input.constData());
    stream.avail_in = size_t(input.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(size);
    lzma_ret r = LZMA_OK;
    // All the input is there from the start, so LZMA_FINISH is right from the first call; cut-off
    // data ends the loop with an error code.
    while (r == LZMA_OK)
        r = lzma_code(&stream, LZMA_FINISH);
    const bool whole = r == LZMA_STREAM_END && stream.avail_out == 0;
    lzma_end(&stream);
    return whole;
}

// The LZMA2-packed header (KArchive's own 7z writer packs it so): raw
// LZMA2 with the coder's one property byte, the dictionary size.
bool decodeLzma2(const QByteArray& properties, const QByteArray& packed, quint64 size, QByteArray& out)
{
    if (properties.size() != 1 || size > quint64(kMaxHeader))
        return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(properties.constData()), 1)
        != LZMA_OK)
        return false;
    // liblzma allocated the options with malloc, as no allocator was passed, so they are released
    // with free on every way out.
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                                std::free);
    // The dictionary is allocated whole: a header never needs a large one.
    if (!options || options->dict_size > kDecoderMemory)
        return false;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        return false;
    out = QByteArray(int(size), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.constData());
    stream.avail_in = size_t(packed.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(size);
    lzma_ret r = LZMA_OK;
    // Stops once the output is full, perhaps before the end marker was read, which is why LZMA_OK
    // counts as success below.
    while (r == LZMA_OK && stream.avail_out > 0)
        r = lzma_code(&stream, LZMA_FINISH);
    const bool whole = (r == LZMA_OK || r == LZMA_STREAM_END) && stream.avail_out == 0;
    lzma_end(&stream);
    return whole;
}

// Subtracting from the file size, rather than adding offset and size, avoids an overflow with
// values taken from the archive. A short read counts as failure.
bool readAt(QFile& file, quint64 offset, quint64 size, QByteArray& out)
{
    if (offset > quint64(file.size()) || size > quint64(file.size()) - offset || !file.seek(qint64(offset)))
        return false;
    out = file.read(qint64(size));
    return quint64(out.size()) == size;
}

// Takes the largest size of each folder, since its coders' in-between results are listed too:
// {1000, 1000} and {300} give 1300. The bound of 2^62 keeps the sum within qint64, and total is
// written only on success.
bool sumOf(const Streams& s, qint64& total)
{
    quint64 sum = 0;
    for (const std::vector<quint64>& sizes : s.unpackSizes) {
        quint64 largest = 0;
        for (quint64 size : sizes)
            largest = qMax(largest, size);
        if (largest > quint64(1) << 62 || sum > (quint64(1) << 62) - largest)
            return false;
        sum += largest;
    }
    total = qint64(sum);
    return true;
}

} // namespace

// On false, unpacked is 0 and why holds the reason; why has a meaning only then.
bool readSevenZipUnpackedSize(const QString& archivePath, qint64& unpacked, QString& why)
{
    unpacked = 0;
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    QByteArray start;
    if (!readAt(file, 0, 32, start) || !start.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6))) {
        why = QStringLiteral("no 7z signature");
        return false;
    }
    const quint64 offset = le(start.constData() + 12, 8);
    const quint64 size = le(start.constData() + 20, 8);
    QByteArray header;
    // The bound on offset keeps 32 + offset from wrapping.
    if (size > quint64(kMaxHeader) || offset > quint64(1) << 62 || !readAt(file, 32 + offset, size, header)) {
        why = QStringLiteral("the 7z header lies outside the archive");
        return false;
    }
    // Set ahead of the parsing, so the plain false returns below carry this reason.
    why = QStringLiteral("damaged 7z header");
    if (header.isEmpty())
        return true; // an empty archive
    if (quint8(header[0]) == EncodedHeader) {
        Reader in(header);
        in.byte();
        Streams packed;
        // A packed header must be one stream through one coder; this check also makes the [0]
        // accesses below valid.
        if (!in.streams(packed) || packed.folders.size() != 1 || packed.folders[0].size() != 1
            || packed.packSizes.size() != 1 || packed.unpackSizes.size() != 1 || packed.unpackSizes[0].size() != 1)
            return false;
        const Coder& coder = packed.folders[0][0];
        const bool lzma = coder.id == QByteArray("\x03\x01\x01", 3);
        if (!lzma && coder.id != QByteArray("\x21", 1)) {
            why = QStringLiteral("the 7z header is packed with a method that is not read");
            return false;
        }
        QByteArray bytes;
        if (packed.packPos > quint64(1) << 62 || !readAt(file, 32 + packed.packPos, packed.packSizes[0], bytes))
            return false;
        // Replaces header with its unpacked form. The Reader above still points into the old
        // bytes, so the parsing below starts with a new one.
        if (lzma ? !decodeLzma(coder.properties, bytes, packed.unpackSizes[0][0], header)
                 : !decodeLzma2(coder.properties, bytes, packed.unpackSizes[0][0], header))
            return false;
    }
    Reader in(header);
    if (in.byte() != Header)
        return false;
    for (;;) {
        const quint8 id = in.byte();
        if (!in.ok())
            return false;
        // Reaching the file list or the end before any main streams means no packed contents, and
        // unpacked stays 0.
        if (id == End || id == FilesInfo)
            break;
        if (id == ArchiveProperties) {
            // Properties are skipped as type, length and data until a zero type.
            for (quint8 type = in.byte(); in.ok() && type != 0; type = in.byte())
                in.bytes(in.number());
        } else if (id == AdditionalStreamsInfo || id == MainStreamsInfo) {
            Streams s;
            if (!in.streams(s))
                return false;
            if (id == MainStreamsInfo) {
                if (!sumOf(s, unpacked))
                    return false;
                // The total is known, so the file list after the streams is never read.
                break;
            }
        } else {
            return false;
        }
    }
    why.clear();
    return true;
}
