#pragma once

// Runtime entries called the way compiled code calls them: through their
// address in a freshly built entry table, cast to their C signature.

#include "entries/RuntimeEntries.h"

#include "runtime/CoreStandartLibrary.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

class EntryTable
{
public:
    explicit EntryTable(std::ostream* output = &std::cout, void* logContext = nullptr)
    {
        installRuntimeEntries();
        library = std::make_shared<CoreStandartLibrary>(output, 0, logContext);
    }

    // The address of the entry with this exact name; null (and a test
    // failure) when it has none.
    void* address(const std::string& name) const
    {
        for (const RuntimeEntry& e : library->entries) {
            if (e.name == name) {
                EXPECT_NE(e.address, nullptr) << name << " has no address";
                return e.address;
            }
        }
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }

    template <class Signature> Signature* get(const std::string& name) const
    {
        return reinterpret_cast<Signature*>(address(name));
    }

    std::shared_ptr<CoreStandartLibrary> library;
};
