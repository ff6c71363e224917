// qxbenchgen: makes the inputs of the benchmarks, the same bytes for the same
// arguments on every machine.
//
//   qxbenchgen xmit FILE LINES NAMES SEED   a transfer list
//   qxbenchgen db FILE RECORDS SEED         a database of distinct names
//   qxbenchgen host DIR NODES RECORDS SEED  a node list and one database per node
//   qxbenchgen log KIND FILE LINES NAMES SEED
//                                           a board's log (synchronet, mystic,
//                                           enigma, wwiv, renegade): about one
//                                           line in ten a download
//   qxbenchgen pairs DIR NODES RECORDS SEED the same, nodes sharing names only pairwise
//
// Name number i is the same file everywhere: in a transfer list it is the
// i-th most popular name (popularity falls off as 1/(i+1)), and a database of
// N records holds names 0 to N-1, so a small database holds the popular names
// and a large one holds every name a list of fewer names can bring.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dbformat.h"
#include "platform.h"

namespace {

// splitmix64: small, fast and fully specified, unlike the distributions of
// <random>, whose results differ between standard libraries.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); the bias of the modulo is far below what matters here.
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t x) {
    return Rng(x).Next();
}

const char* const kExts[] = {"ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE", "GIF", "TXT"};
const char* const kAreas[] = {"GAMES", "UTILS", "COMM", "GRAPHICS", "TEXT", "DOS\\DISK",
                              "DOS\\MISC", "WINDOWS", "PROGRAM\\C", "PROGRAM\\PASCAL",
                              "MUSIC", "NEWS\\1993"};
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Name number i: one to three letters, i in five base-36 digits, an
// extension. Names of one length differ in their digits, names of different
// lengths in their padding, so no two numbers give the same name.
std::string NameOf(std::uint64_t i) {
    std::uint64_t h = Mix(i);
    std::string name;
    int letters = 1 + static_cast<int>(h % 3);
    for (int k = 0; k < letters; k++)
        name += kLetters[(h >> (8 + 5 * k)) % 26];
    char digits[5];
    for (int k = 4; k >= 0; k--, i /= 36)
        digits[k] = kDigits36[i % 36];
    name.append(digits, 5);
    name += '.';
    name += kExts[(h >> 32) % std::size(kExts)];
    return name;
}

const char* AreaOf(std::uint64_t i) {
    return kAreas[(Mix(i) >> 40) % std::size(kAreas)];
}

// A file has one size, so its lines are alike and `sort | uniq -c` counts it.
unsigned SizeOf(std::uint64_t i) {
    return 2000 + static_cast<unsigned>((Mix(i) >> 20) % 3000000);
}

// Ranks drawn with probability 1/(rank+1), by a search in the running sums.
class Zipf {
public:
    explicit Zipf(std::size_t n) : sums_(n) {
        double sum = 0;
        for (std::size_t r = 0; r < n; r++)
            sums_[r] = sum += 1.0 / static_cast<double>(r + 1);
    }
    std::size_t Draw(Rng& rng) const {
        double u = rng.Unit() * sums_.back();
        auto it = std::upper_bound(sums_.begin(), sums_.end(), u);
        return std::min<std::size_t>(static_cast<std::size_t>(it - sums_.begin()), sums_.size() - 1);
    }

private:
    std::vector<double> sums_;
};

// One line: size, direction, CD-ROM flag, path, CR LF. Of every hundred lines
// about 92 are downloads from the hard disk, 5 downloads from the CD-ROM and
// 3 uploads.
void PutXmitLine(std::string& out, std::uint64_t name, Rng& rng) {
    std::uint64_t kind = rng.Below(100);
    char direction = kind < 97 ? '0' : '1';
    char cdrom = (kind >= 92 && kind < 97) ? '1' : '0';
    char size[32];
    std::snprintf(size, sizeof size, "%10u", SizeOf(name));
    out += size;
    out += ' ';
    out += direction;
    out += ' ';
    out += cdrom;
    out += ' ';
    if (cdrom == '1') {
        out += "E:\\CDROM\\";
    } else if (direction == '1') {
        out += "C:\\BBS\\UPLOAD\\";
    } else {
        out += (Mix(name) & 1) ? "C:\\BBS\\FILES\\" : "D:\\FILES\\";
    }
    if (direction == '0') {
        out += AreaOf(name);
        out += '\\';
    }
    out += NameOf(name);
    out += "\r\n";
}

bool WriteOut(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "qxbenchgen: cannot write " << path << "\n";
        return false;
    }
    return true;
}

int MakeXmit(const std::string& path, std::uint64_t lines, std::uint64_t names, std::uint64_t seed) {
    Zipf zipf(names);
    Rng rng(seed);
    std::string out;
    out.reserve(lines * 48);
    for (std::uint64_t n = 0; n < lines; n++)
        PutXmitLine(out, zipf.Draw(rng), rng);
    return WriteOut(path, out) ? 0 : 1;
}

qx::DateText DateIn1993(Rng& rng) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/1993", 1 + static_cast<int>(rng.Below(4)),
                  1 + static_cast<int>(rng.Below(28)));
    qx::DateText date;
    std::copy_n(text, qx::kDateSize, date.begin());
    return date;
}

// The records of the given names in the given order; counts fall off with
// the name's number as downloads do.
std::string EncodeNames(const std::vector<std::uint64_t>& names, Rng& rng) {
    std::vector<qx::FILCTR_REC> recs;
    recs.reserve(names.size());
    std::uint64_t total = 0;
    for (std::uint64_t i : names) {
        qx::FILCTR_REC rec;
        rec.fil_name = qx::MakeFileName(NameOf(i));
        rec.fil_cnt = static_cast<std::int16_t>(1 + 20000 / (i + 1) + rng.Below(5));
        rec.fil_lastdate = DateIn1993(rng);
        total += static_cast<std::uint64_t>(rec.fil_cnt);
        recs.push_back(rec);
    }
    qx::FILCTR_HED hed;
    std::copy_n("01/02/1993", qx::kDateSize, hed.start_date.begin());
    std::copy_n("05/05/1993", qx::kDateSize, hed.last_date.begin());
    hed.num_fildls = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    hed.num_cdroms = static_cast<std::uint32_t>(total / 20);
    hed.update = 'y';
    return qx::EncodeDatabase(hed, recs);
}

// Shuffles v with rng: a database keeps names in the order first downloaded,
// which is not the order of popularity.
void Shuffle(std::vector<std::uint64_t>& v, Rng& rng) {
    for (std::size_t i = v.size(); i > 1; i--)
        std::swap(v[i - 1], v[rng.Below(i)]);
}

int MakeDb(const std::string& path, std::uint64_t records, std::uint64_t seed) {
    Rng rng(seed);
    std::vector<std::uint64_t> names(records);
    for (std::uint64_t i = 0; i < records; i++)
        names[i] = i;
    Shuffle(names, rng);
    return WriteOut(path, EncodeNames(names, rng)) ? 0 : 1;
}

// The directory of node n (from 0) of a host, made: node01, node02, ...
std::string MakeNodeDir(const std::string& dir, std::uint64_t n) {
    char nodename[48];
    std::snprintf(nodename, sizeof nodename, "node%02llu", static_cast<unsigned long long>(n + 1));
    const std::string nodedir = qx::JoinPath(dir, nodename);
    std::error_code err;
    std::filesystem::create_directories(nodedir, err);
    return nodedir;
}

// Nodes of one host share most of their files: each node holds RECORDS names
// drawn from 1.5 x RECORDS, in an order of its own.
int MakeHost(const std::string& dir, std::uint64_t nodes, std::uint64_t records, std::uint64_t seed) {
    std::string list;
    std::vector<std::uint64_t> universe(records + records / 2);
    for (std::uint64_t n = 0; n < nodes; n++) {
        const std::string nodedir = MakeNodeDir(dir, n);
        Rng rng(seed + n);
        for (std::uint64_t i = 0; i < universe.size(); i++)
            universe[i] = i;
        Shuffle(universe, rng);
        std::vector<std::uint64_t> names(universe.begin(), universe.begin() + static_cast<long>(records));
        if (!WriteOut(qx::JoinPath(nodedir, "GT_DWNLD.DBS"), EncodeNames(names, rng)))
            return 1;
        list += nodedir + "\r\n";
    }
    return WriteOut(qx::JoinPath(dir, "GT_DWNLD.LST"), list) ? 0 : 1;
}

// The lines of a board's log of each kind: what a caller's session writes
// around the downloads (a logon, messages read, an upload, a logoff), a
// download of a name, and now and then a failed one. The days run through
// January 2027 from the first line to the last.
struct Day {
    int day;
    int hour;
    int minute;
};

Day DayOf(std::uint64_t n, std::uint64_t lines) {
    const std::uint64_t minutes = n * (30ULL * 24 * 60) / std::max<std::uint64_t>(lines, 1);
    return {1 + static_cast<int>(minutes / (24 * 60)), static_cast<int>(minutes / 60 % 24),
            static_cast<int>(minutes % 60)};
}

const char* const kUsers[] = {"DARK STAR", "ZEPHYR", "Blue Moon", "sysop", "The Wanderer", "KNIGHT RIDER"};
const char* const kOthers[] = {"logged on", "read 12 messages in General", "paged the sysop",
                               "changed the file area", "posted a message in Games", "logged off"};

// An area as a board names it: the transfer list's areas, without their
// subdirectories.
std::string AreaName(std::uint64_t i) {
    std::string area = AreaOf(i);
    std::replace(area.begin(), area.end(), '\\', ' ');
    return area;
}

void PutLogLine(const std::string& kind, std::string& out, std::uint64_t n, std::uint64_t lines,
                std::uint64_t name, Rng& rng) {
    const std::uint64_t what = rng.Below(100);  // 0-9 a download, 10 a failed one, the rest other lines
    const bool download = what < 10, failed = what == 10;
    const char* user = kUsers[rng.Below(std::size(kUsers))];
    const char* other = kOthers[rng.Below(std::size(kOthers))];
    const std::string file = NameOf(name);
    const Day d = DayOf(n, lines);
    char line[512];
    if (kind == "synchronet") {
        if (download)
            std::snprintf(line, sizeof line, "D- downloaded %s (%u bytes) from MAIN %s\r\n", file.c_str(), SizeOf(name),
                          AreaName(name).c_str());
        else if (failed)
            std::snprintf(line, sizeof line, "D! %s attempted to download %s from MAIN %s\r\n", user, file.c_str(),
                          AreaName(name).c_str());
        else
            std::snprintf(line, sizeof line, "@  Node %d %s %s\r\n", 1 + static_cast<int>(n % 4), user, other);
    } else if (kind == "mystic") {
        static const char* const kMonth = "Jan";
        const int prefix = std::snprintf(line, sizeof line, "%s %02d 2027 %02d:%02d ", kMonth, d.day, d.hour, d.minute);
        char* rest = line + prefix;
        const std::size_t room = sizeof line - static_cast<std::size_t>(prefix);
        if (download)
            std::snprintf(rest, room, "%s: %s\n", rng.Below(4) == 0 ? "Download" : "Downloaded", file.c_str());
        else if (failed)
            std::snprintf(rest, room, "Download of %s FAILED\n", file.c_str());
        else
            std::snprintf(rest, room, "User %s %s\n", user, other);
    } else if (kind == "enigma") {
        char time[40];
        std::snprintf(time, sizeof time, "2027-01-%02dT%02d:%02d:%02d.%03dZ", d.day, d.hour, d.minute,
                      static_cast<int>(rng.Below(60)), static_cast<int>(rng.Below(1000)));
        if (download)
            std::snprintf(line, sizeof line,
                          "{\"name\":\"ENiGMA-BBS\",\"hostname\":\"board\",\"pid\":%d,\"level\":30,"
                          "\"sentFiles\":[\"/bbs/files/%s/%s\"],\"msg\":\"User \\\"%s\\\" downloaded 1 file(s)\","
                          "\"time\":\"%s\",\"v\":0}\n",
                          1000 + static_cast<int>(n % 7), AreaName(name).c_str(), file.c_str(), user, time);
        else
            std::snprintf(line, sizeof line,
                          "{\"name\":\"ENiGMA-BBS\",\"hostname\":\"board\",\"pid\":%d,\"level\":%d,"
                          "\"msg\":\"User \\\"%s\\\" %s\",\"time\":\"%s\",\"v\":0}\n",
                          1000 + static_cast<int>(n % 7), failed ? 40 : 30, user, failed ? "aborted a download" : other,
                          time);
    } else if (kind == "wwiv") {
        if (download)
            std::snprintf(line, sizeof line, "   Downloaded '%s' (%u cps).\r\n", file.c_str(),
                          1200 + static_cast<unsigned>(rng.Below(30000)));
        else
            std::snprintf(line, sizeof line, "   %s %s\r\n", user, failed ? "aborted a transfer" : other);
    } else {  // renegade
        if (download)
            std::snprintf(line, sizeof line, "   ^3Downloaded \"^5%s^3\" from ^5%s^3.\r\n", file.c_str(),
                          AreaName(name).c_str());
        else if (failed)
            std::snprintf(line, sizeof line, "   ^3Download failed: \"^5%s^3\"\r\n", file.c_str());
        else
            std::snprintf(line, sizeof line, "   ^3%s ^5%s\r\n", user, other);
    }
    out += line;
}

int MakeLog(const std::string& kind, const std::string& path, std::uint64_t lines, std::uint64_t names,
            std::uint64_t seed) {
    Zipf zipf(names);
    Rng rng(seed);
    std::string out;
    out.reserve(lines * 80);
    for (std::uint64_t n = 0; n < lines; n++)
        PutLogLine(kind, out, n, lines, zipf.Draw(rng), rng);
    return WriteOut(path, out) ? 0 : 1;
}

// Nodes of a board whose areas differ from node to node: node n holds the
// RECORDS names from n x RECORDS / 2 on, in an order of its own, so each
// name is on one node or two neighbours and the totals hold about
// (NODES + 1) x RECORDS / 2 names.
int MakePairs(const std::string& dir, std::uint64_t nodes, std::uint64_t records, std::uint64_t seed) {
    std::string list;
    std::vector<std::uint64_t> names(records);
    for (std::uint64_t n = 0; n < nodes; n++) {
        const std::string nodedir = MakeNodeDir(dir, n);
        Rng rng(seed + n);
        for (std::uint64_t i = 0; i < records; i++)
            names[i] = n * (records / 2) + i;
        Shuffle(names, rng);
        if (!WriteOut(qx::JoinPath(nodedir, "GT_DWNLD.DBS"), EncodeNames(names, rng)))
            return 1;
        list += nodedir + "\r\n";
    }
    return WriteOut(qx::JoinPath(dir, "GT_DWNLD.LST"), list) ? 0 : 1;
}

bool ParseCount(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

int Usage() {
    std::cerr << "usage: qxbenchgen xmit FILE LINES NAMES SEED\n"
                 "       qxbenchgen db FILE RECORDS SEED\n"
                 "       qxbenchgen host DIR NODES RECORDS SEED\n"
                 "       qxbenchgen log synchronet|mystic|enigma|wwiv|renegade FILE LINES NAMES SEED\n"
                 "       qxbenchgen pairs DIR NODES RECORDS SEED\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string what = argv[1];
    if (what == "log") {
        const std::string kind = argc > 2 ? argv[2] : "";
        std::uint64_t lines = 0, names = 0, seed = 0;
        const bool known = kind == "synchronet" || kind == "mystic" || kind == "enigma" || kind == "wwiv" ||
                           kind == "renegade";
        if (argc != 7 || !known || !ParseCount(argv[4], lines) || !ParseCount(argv[5], names) || names == 0 ||
            !ParseCount(argv[6], seed))
            return Usage();
        return MakeLog(kind, argv[3], lines, names, seed);
    }
    std::vector<std::uint64_t> nums;
    for (int i = 3; i < argc; i++) {
        std::uint64_t v;
        if (!ParseCount(argv[i], v))
            return Usage();
        nums.push_back(v);
    }
    if (what == "xmit" && argc == 6 && nums[1] > 0)
        return MakeXmit(argv[2], nums[0], nums[1], nums[2]);
    if (what == "db" && argc == 5)
        return MakeDb(argv[2], nums[0], nums[1]);
    if (what == "host" && argc == 6)
        return MakeHost(argv[2], nums[0], nums[1], nums[2]);
    if (what == "pairs" && argc == 6)
        return MakePairs(argv[2], nums[0], nums[1], nums[2]);
    return Usage();
}
