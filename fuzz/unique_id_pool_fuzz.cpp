// Reads arbitrary bytes as a pool document: merge, save, write as YAML text,
// read back and merge again must give the same pool, and every merged pool
// must hold distinct non-negative numbers below its counters.
#include "FuzzDocument.h"

#include "models/UniqueIdPool.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkSound(const QHash<QString, int>& numbers, int counter)
{
    QSet<int> seen;
    for (const int number : numbers) {
        check(number >= 0 && number < counter);
        check(!seen.contains(number));
        seen.insert(number);
    }
}

void checkSame(const UniqueIdPool& a, const UniqueIdPool& b)
{
    check(a.tags == b.tags);
    check(a.messages == b.messages);
    check(a.uniqueAutoIncrementTag == b.uniqueAutoIncrementTag);
    check(a.uniqueAutoIncrementMessage == b.uniqueAutoIncrementMessage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtQVariant document;
    if (!documentFromYamlBytes(data, size, document))
        return 0;

    UniqueIdPool pool;
    pool.merge(document);
    checkSound(pool.tags, pool.uniqueAutoIncrementTag);
    checkSound(pool.messages, pool.uniqueAutoIncrementMessage);

    ExtQVariant saved;
    pool.save(saved);
    UniqueIdPool direct;
    direct.merge(saved);
    checkSame(pool, direct);

    QString text;
    check(saved.writeText(text, false, 0));
    const QByteArray bytes = text.toUtf8();
    ExtQVariant reread;
    check(documentFromYamlBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), reread));
    UniqueIdPool back;
    back.merge(reread);
    checkSame(pool, back);

    // A fresh number never collides with a merged one.
    const int fresh = back.uniqueForTag(QStringLiteral("fuzz#fresh-key-") + QString::number(back.tags.size()));
    if (fresh >= 0)
        checkSound(back.tags, back.uniqueAutoIncrementTag);
    return 0;
}
