#pragma once

// While a thread holds one, its reads of tables leave the tables' own
// look-up caches as they are (they answer the same without them), so that
// several threads may read the same tables at once. Reads only: nothing
// may change a table while any thread holds one.
class SharedTableReads
{
public:
    SharedTableReads();
    ~SharedTableReads();

    SharedTableReads(const SharedTableReads&) = delete;
    SharedTableReads& operator=(const SharedTableReads&) = delete;

    // True on a thread holding one.
    static bool active();
};
