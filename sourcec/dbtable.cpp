#include "dbtable.h"

#include <cstdint>
#include <cstring>

namespace qx {

std::size_t FileNameHash::operator()(const FileName& name) const {
    std::uint64_t a;
    std::uint32_t b;
    std::memcpy(&a, name.data(), 8);
    std::memcpy(&b, name.data() + 8, 4);
    std::uint64_t h = (a ^ (std::uint64_t{b} << 17 | b)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

LoadResult LoadDatabase(std::string_view bytes, DbTable& table) {
    if (bytes.empty())
        return LoadResult::Empty;
    if (bytes.size() < kHedSize)
        return LoadResult::Damaged;
    table.hed = DecodeHed(bytes.data());
    const std::size_t count = (bytes.size() - kHedSize) / kRecSize;
    table.recs.clear();
    table.index.clear();
    table.recs.reserve(count);
    table.index.reserve(count);
    for (std::size_t i = 0; i < count; i++) {
        table.recs.push_back(DecodeRec(bytes.data() + kHedSize + i * kRecSize));
        table.index.try_emplace(table.recs.back().fil_name, i);  // the first one wins
    }
    return LoadResult::Ok;
}

FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh) {
    auto [it, added] = table.index.try_emplace(fresh.fil_name, table.recs.size());
    if (added)
        table.recs.push_back(fresh);
    return {&table.recs[it->second], !added};
}

std::string EncodeTable(const DbTable& table) {
    return EncodeDatabase(table.hed, table.recs);
}

}  // namespace qx
