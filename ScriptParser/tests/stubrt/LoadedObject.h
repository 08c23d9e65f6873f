#pragma once

// An x86-64 ELF object linked into this process with RuntimeDyld: the runtime
// entries resolve to the C stub of the native tests (stub_runtime.c, built
// into the program), else to the runtime's own implementations; names that
// are no runtime entry (memcpy, fmod, ...) to the process. The code stays
// mapped as long as the object lives. LLVM headers stay in the .cpp file.

#include <QByteArray>
#include <QString>

#include <memory>

class LoadedObject
{
public:
    LoadedObject();
    ~LoadedObject();
    LoadedObject(const LoadedObject&) = delete;
    LoadedObject& operator=(const LoadedObject&) = delete;

    // False with the reason when the bytes are no loadable object or name a
    // runtime entry the stub lacks.
    bool load(const QByteArray& object, QString& error);

    // The address of a defined function; null when there is none.
    void* symbol(const char* name) const;

    template <typename Function>
    Function function(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    struct Private;
    std::unique_ptr<Private> d;
};
