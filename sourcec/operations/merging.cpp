#include "merging.h"

#include <cassert>
#include <algorithm>
#include <new>
#include <cstring>
#include <string>
#include <string_view>

#include "dates.h"
#include "platform.h"

namespace qx {

NodeRead ReadNode(Env& sys, const Reader& reader, const std::string& gtfrom, std::string& bytes,
                  std::uint32_t& allowed) {
    File from;
    const Status opened = OpenFileFor(sys, gtfrom, reader, from);
    if (opened.Is(Status::Code::NotRegular))
        return NodeRead::Unread;
    if (!opened.ok())
        return NodeRead::Unopened;
    FileInfo info;
    if (!from.Identify(info).ok() || !ReadAll(from, bytes).ok() || bytes.size() < kHedSize)
        return NodeRead::Unread;
    allowed &= info.permissions;
    return NodeRead::Read;
}

void CombineHeaders(FILCTR_HED& hedtots, const FILCTR_HED& hedfrom) {
    if (ToJul(hedtots.start_date.data()) > ToJul(hedfrom.start_date.data()))
        hedtots.start_date = hedfrom.start_date;
    if (ToJul(hedtots.last_date.data()) > ToJul(hedfrom.last_date.data()))
        hedtots.last_date = hedfrom.last_date;
    hedtots.num_fildls = AddTotal(hedtots.num_fildls, hedfrom.num_fildls);
    hedtots.num_cdroms = AddTotal(hedtots.num_cdroms, hedfrom.num_cdroms);
    hedtots.update = 'y';
}

namespace {

// Sums a node's record into the totals record it was found as: counts
// added, the later last-download date kept. Equal dates need no ordinal
// date.
void AddInto(DbTable& tots, std::size_t at, const char* fromrec) {
    const char* dload = tots.rec(at);
    tots.SetCount(at, AddCount(DecodeRecCount(dload), DecodeRecCount(fromrec)));
    const char* fromdate = RecDateBytes(fromrec);
    const char* date = RecDateBytes(dload);
    if (std::memcmp(date, fromdate, kDateSize) != 0 && ToJul(date) < ToJul(fromdate))
        tots.SetDate(at, DecodeRecDate(fromrec));
}

}  // namespace

// The node's records are looked up in batches, each batch's names hashed and
// their slots asked for while the batch before is looked up, so that the
// memory of a large totals file arrives before it is needed. The messages of
// a batch go to the console in one write.
int UpFileStats(std::string_view fromrecs, DbTable& tots, std::ostream& out) {
    assert(!tots.bytes().empty());
    static constexpr std::string_view kAdding = "Adding file.\n";
    static constexpr std::string_view kUpdating = "Updating file stats.\n";
    constexpr std::size_t kBatch = DbTable::kBatch;
    out << "Update.\n";
    const std::size_t count = fromrecs.size() / kRecSize;
    std::uint64_t hashes[2][kBatch];
    auto ask = [&](std::size_t from, std::uint64_t* into) {
        const std::size_t n = std::min(kBatch, count - from);
        for (std::size_t i = 0; i < n; i++) {
            into[i] = DbTable::HashOf(RecNameBytes(fromrecs.data() + (from + i) * kRecSize));
            tots.Prefetch(into[i]);
        }
    };
    if (count > 0)
        ask(0, hashes[0]);
    DbTable::Hit hits[kBatch];
    char said[kBatch * kUpdating.size()];
    for (std::size_t done = 0, turn = 0; done < count; done += kBatch, turn ^= 1) {
        const std::size_t n = std::min(kBatch, count - done);
        if (done + kBatch < count)
            ask(done + kBatch, hashes[turn ^ 1]);
        const char* batch = fromrecs.data() + done * kRecSize;
        tots.FindOrAdd(batch, hashes[turn], n, hits);
        char* put = said;
        for (std::size_t i = 0; i < n; i++) {
            const std::string_view say = hits[i].found ? kUpdating : kAdding;
            std::memcpy(put, say.data(), say.size());
            put += say.size();
            if (hits[i].found)
                AddInto(tots, hits[i].rec, batch + i * kRecSize);
        }
        out.rdbuf()->sputn(said, put - said);
    }
    return 0;
}

}  // namespace qx
