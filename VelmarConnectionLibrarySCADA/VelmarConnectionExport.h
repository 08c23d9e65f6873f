#pragma once

// The library is built with hidden visibility; only what carries this macro
// is part of its interface.
#define VELMAR_CONNECTION_EXPORT __attribute__((visibility("default")))
