#pragma once

#include <vector>

struct BuildStamp
{
    int year = 0;
    int month = 0; // 1..12, 0 for an unknown month name
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Process-wide list of the stamps registered so far.
std::vector<BuildStamp>& buildStampList();

// Parses __DATE__ ("Sep  9 2026") and __TIME__ ("18:14:47") and appends a stamp.
bool registerBuildStamp(const char* date, const char* time);

// The newest registered stamp; all zeros when none is registered.
BuildStamp latestBuildStamp();

#define SCADA_CONCAT_INNER_(a, b) a##b
#define SCADA_CONCAT_(a, b) SCADA_CONCAT_INNER_(a, b)
// Records the compile time of the translation unit that expands it.
#define REGISTER_BUILD_STAMP() \
    namespace { \
    [[maybe_unused]] const bool SCADA_CONCAT_(buildStampRegistered_, __LINE__) = \
        registerBuildStamp(__DATE__, __TIME__); \
    }
