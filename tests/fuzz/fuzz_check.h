// A check that stops the fuzzer with a report when an invariant breaks.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

#include "dbtable.h"

// The record number the table gives for a name it holds.
inline std::size_t IndexedAt(const qx::DbTable& table, const qx::FileName& name) {
    const std::size_t at = table.Find(name);
    FUZZ_CHECK(at < table.size());
    return at;
}
