#pragma once

#include <memory>
#include <mutex>

// The one installed implementation of an interface, replaced and read under
// a lock (programs install theirs at start; tests swap them).
template <typename T>
class InstalledSlot
{
public:
    static void set(std::shared_ptr<T> next)
    {
        std::lock_guard<std::mutex> lock(mutex());
        slot() = std::move(next);
    }

    static std::shared_ptr<T> get()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return slot();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    static std::shared_ptr<T>& slot()
    {
        static std::shared_ptr<T> current;
        return current;
    }
};
