#pragma once

// The apartment of the thread that made an object: calls posted to it run in
// order on that thread when its message loop pumps.
#include "vcom.h"

#include <functional>
#include <new>
#include <utility>

namespace vcom {

class Apartment
{
public:
    // The calling thread's apartment.
    static Apartment current()
    {
        Apartment a;
        a.handle = vcomCurrentApartment();
        return a;
    }
    Apartment() = default;
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    Apartment(Apartment&& o) noexcept : handle(std::exchange(o.handle, nullptr)) {}
    Apartment& operator=(Apartment&& o) noexcept
    {
        std::swap(handle, o.handle);
        return *this;
    }
    ~Apartment() { vcomApartmentRelease(handle); }

    // Queues call; false when the apartment is gone (the call is dropped).
    bool post(std::function<void()> call) const
    {
        auto* boxed = new (std::nothrow) std::function<void()>(std::move(call));
        if (!boxed)
            return false;
        return vcomApartmentPost(handle, &Apartment::run, boxed) != FALSE;
    }

private:
    static void run(void* context, BOOL run)
    {
        auto* call = static_cast<std::function<void()>*>(context);
        if (run) {
            try {
                (*call)();
            } catch (...) {
            }
        }
        delete call;
    }

    vcomApartment* handle = nullptr;
};

} // namespace vcom
