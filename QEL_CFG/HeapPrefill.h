#pragma once

#include <memory>

// While the window starts and opens its project, a helper thread makes the
// pages the main heap grows by resident before the loading thread writes
// them: on a virtual machine a first touch of fresh memory costs a slow page
// fault per 4 KB page, and the loading thread would take each of them. The
// heap grows in large steps meanwhile so that the helper can keep ahead.
// Nothing of what the program computes depends on it.
class HeapPrefill
{
public:
    HeapPrefill();
    ~HeapPrefill();
    HeapPrefill(const HeapPrefill&) = delete;
    HeapPrefill& operator=(const HeapPrefill&) = delete;

    // Ends the helper and gives the heap its usual growth step back; the
    // destructor does it too.
    void stop();
    // Waits until the helper has filled the heap up to its end at the call,
    // or has ended.
    void waitForFill();

private:
    struct Helper;
    std::unique_ptr<Helper> m_helper;
};
