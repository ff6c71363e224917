/*
 * Turns names and patterns into code page 437 bytes, tests records against a filter, and puts the
 * passing ones in order. Names are compared without their padding, so patterns see what a user
 * sees. Before is the single ordering rule: the full sort and the bounded heap of FirstInOrder
 * both go through it, so a shortened listing agrees with the start of a complete one.
 */
#include "selection.h"

#include <algorithm>
#include <cstring>

#include "dates.h"
#include "cp437.h"

namespace qx {

std::string ShownName(const FileName& name) {
    return std::string(ShownNameView(name));
}

std::string_view ShownNameView(const FileName& name) {
    std::size_t len = name.size();
    while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0'))
        len--;
    // The view points into name's own array, so it must not outlive name; a name of nothing but
    // padding gives an empty view.
    return {name.data(), len};
}

FileName TypedName(std::string_view utf8) {
    return MakeFileName(Utf8ToCp437(utf8));
}

bool IsPattern(std::string_view arg) {
    return arg.find_first_of("*?") != std::string_view::npos;
}

// The usual two-finger match: on a mismatch after a '*', let that '*' take
// one character more and try again from there.
bool MatchPattern(std::string_view pattern, std::string_view shown) {
    std::size_t p = 0, s = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (s < shown.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || UpperCp437(pattern[p]) == UpperCp437(shown[s]))) {
            p++;
            s++;
        } else if (star != std::string_view::npos) {
            // Only the latest '*' needs retrying. With "*.ZIP" and "A.B.ZIP", the first '.'
            // matches but 'B' fails against 'Z', so matching resumes at 'B' and succeeds from the
            // second '.'.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "A*" matches "A".
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

std::vector<std::string> ParsePatterns(std::string_view text) {
    std::vector<std::string> patterns;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line;
        for (char c : text.substr(at, end - at)) {
            if (c != '\r')
                line += c;
        }
        at = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The first nonblank character decides, so an indented '#' line is skipped too, while a
        // pattern keeps its leading blanks.
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';')
            continue;
        patterns.push_back(Utf8ToCp437(line));
    }
    return patterns;
}

Entry MakeEntry(const FILCTR_REC& rec, std::size_t position) {
    const std::optional<CivilDate> date = ParseDateText(rec.fil_lastdate);
    return {rec, position, date ? DayNumber(*date) : -1};
}

bool Passes(const Filter& filter, const FILCTR_REC& rec) {
    if (filter.min_count && rec.fil_cnt < *filter.min_count)
        return false;
    if (filter.since || filter.until) {
        // The date is parsed only when a bound is set: an invalid one fails either bound, but
        // passes when there is none.
        const std::optional<CivilDate> date = ParseDateText(rec.fil_lastdate);
        if (!date)
            return false;
        const long day = DayNumber(*date);
        if ((filter.since && day < *filter.since) || (filter.until && day > *filter.until))
            return false;
    }
    if (!filter.exclude.empty()) {
        const std::string shown = ShownName(rec.fil_name);
        for (const std::string& pattern : filter.exclude) {
            if (MatchPattern(pattern, shown))
                return false;
        }
    }
    return true;
}

bool PassesAll(const Filter& filter) {
    return !filter.min_count && !filter.since && filter.exclude.empty();
}

namespace {

// How the key places a against b, unreversed: negative when a comes first.
int Compare(SortKey key, const Entry& a, const Entry& b) {
    switch (key) {
    case SortKey::Count:
        return b.rec.fil_cnt - a.rec.fil_cnt;
    case SortKey::Name:
        return std::memcmp(a.rec.fil_name.data(), b.rec.fil_name.data(), kNameSize);
    case SortKey::Date:
        return a.day > b.day ? -1 : a.day < b.day ? 1 : 0;
    case SortKey::Stored:
        break;
    }
    return a.position < b.position ? -1 : a.position > b.position ? 1 : 0;
}

}  // namespace

bool Before(const Order& order, const Entry& a, const Entry& b) {
    // This stands before the reversal below, which would otherwise bring invalid dates, held as
    // day -1, to the front.
    if (order.key == SortKey::Date && (a.day < 0) != (b.day < 0))
        return b.day < 0;  // an invalid date comes last, reversed or not
    const int cmp = Compare(order.key, a, b);
    if (cmp != 0)
        return order.reverse ? cmp > 0 : cmp < 0;
    // std::sort is not stable, so ties need the position to keep file order, even when reversed.
    return a.position < b.position;
}

void SortEntries(std::vector<Entry>& entries, const Order& order) {
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return Before(order, a, b); });
}

void FirstInOrder::Take(const Entry& entry) {
    auto before = [&](const Entry& a, const Entry& b) { return Before(order_, a, b); };
    if (heap_.size() < limit_) {
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), before);
    } else if (limit_ > 0 && before(entry, heap_.front())) {
        std::pop_heap(heap_.begin(), heap_.end(), before);
        heap_.back() = entry;
        std::push_heap(heap_.begin(), heap_.end(), before);
    }
}

std::vector<Entry> FirstInOrder::Finish() {
    std::vector<Entry> entries = std::move(heap_);
    // A moved-from vector has no specified content; clearing it leaves the heap empty for further
    // use.
    heap_.clear();
    SortEntries(entries, order_);
    return entries;
}

}  // namespace qx
