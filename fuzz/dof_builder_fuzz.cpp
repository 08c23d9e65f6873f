// Arbitrary bytes as the object file of a native build, through the module
// builder without a generator. No input may crash or hang the builder; an
// input it accepts leaves both copies of the document, one it refuses gives
// a failure text and leaves none.
#include "FuzzModuleFiles.h"
#include "native/DOFBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray& folder()
{
    static const QByteArray path = makeFuzzFolder("/tmp/dof_builder_fuzz.XXXXXX");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray object = folder() + "/temp.o";
    const QString base = QFile::decodeName(folder()) + QStringLiteral("/scripts/DOF/DOF_f");
    QFile::remove(base + QStringLiteral(".yaml"));
    QFile::remove(base + QStringLiteral(".ubjson"));
    {
        QFile file(QFile::decodeName(object));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    DOFBuilder builder(nullptr);
    const QString failure = builder.build(folder(), object, "DOF_f");
    const bool yaml = QFile::exists(base + QStringLiteral(".yaml"));
    const bool ubjson = QFile::exists(base + QStringLiteral(".ubjson"));
    if (failure.isEmpty() != (yaml && ubjson) || yaml != ubjson) {
        std::fprintf(stderr, "builder: result \"%s\" with yaml %d ubjson %d\n", failure.toLocal8Bit().constData(),
                     int(yaml), int(ubjson));
        std::abort();
    }
    return 0;
}
