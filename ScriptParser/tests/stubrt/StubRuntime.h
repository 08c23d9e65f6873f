#pragma once

// The in-process exports of the C stand-in of the script runtime
// (tests/native/stub_runtime.c built with STUB_RUNTIME_IN_PROCESS).

extern "C" {
struct stub_runtime_symbol
{
    const char* name;
    void* address;
};
// Link name to stub entry, ending with a null name.
extern const stub_runtime_symbol stub_runtime_symbols[];
// Calls of the stub's tag_touch so far.
long long stub_tag_touch_count(void);
}
