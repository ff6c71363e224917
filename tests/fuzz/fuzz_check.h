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

// The record number the table's index gives for a name the table holds.
inline std::size_t IndexedAt(qx::DbTable& table, const qx::FileName& name) {
    const std::size_t at =
        table.index.FindOrInsert(name, qx::FileNameHash{}(name), table.recs.size(), table.recs);
    FUZZ_CHECK(at < table.recs.size());
    return at;
}
