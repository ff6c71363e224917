// The layers of sourcec/ as the tree, the build and CONTRIBUTING.md show
// them: the layer table names every unit of every folder and no other, its
// folders are the build's layers in the build's order, no unit includes a
// header of a layer above its own (the build refuses that too, but only for
// the units it compiles: the other system's platform unit is read here), and
// no two units include each other, however far round.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path kSources = fs::path(QX_SOURCE_DIR) / "sourcec";

// The layers as the build lists them, bottom first.
std::vector<std::string> BuildLayers() {
    const std::string cmake = ReadText(fs::path(QX_SOURCE_DIR) / "CMakeLists.txt");
    std::smatch m;
    if (!std::regex_search(cmake, m, std::regex(R"(set\(QX_LAYERS ([a-z ]+)\))")))
        return {};
    std::vector<std::string> layers;
    std::istringstream words(m[1].str());
    for (std::string word; words >> word;)
        layers.push_back(word);
    return layers;
}

// The rows of CONTRIBUTING.md's layer table, in their order: the folder and
// the names in backticks of its units column.
std::vector<std::pair<std::string, std::set<std::string>>> TableRows() {
    std::vector<std::pair<std::string, std::set<std::string>>> rows;
    std::istringstream lines(ReadText(fs::path(QX_SOURCE_DIR) / "CONTRIBUTING.md"));
    const std::regex row(R"(^\| `sourcec/([a-z]+)/` \| ([^|]*) \|)");
    // Units are named in lower case; a type named beside one (`Env`) is not a unit.
    const std::regex name("`([a-z][a-z0-9_.]*)`");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        std::set<std::string> units;
        const std::string cell = m[2].str();
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it)
            units.insert((*it)[1].str());
        rows.emplace_back(m[1].str(), units);
    }
    return rows;
}

// A file's unit as the table names it: a source, with its header if it has
// one, by its stem; a header alone by its file name.
std::string UnitOf(const fs::path& file, const fs::path& folder) {
    const std::string stem = file.stem().string();
    return fs::exists(folder / (stem + ".cpp")) ? stem : file.filename().string();
}

// Every unit's folder, by the file names of its headers.
std::map<std::string, std::string> HeaderFolders() {
    std::map<std::string, std::string> folders;
    for (const auto& dir : fs::directory_iterator(kSources))
        for (const auto& file : fs::directory_iterator(dir.path()))
            if (file.path().extension() == ".h")
                folders[file.path().filename().string()] = dir.path().filename().string();
    return folders;
}

std::vector<std::string> Includes(const fs::path& file) {
    std::vector<std::string> names;
    const std::string text = ReadText(file);
    const std::regex include("#include \"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), include); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

}  // namespace

TEST(Layout, TheLayerTableNamesEveryUnitOfEveryFolder) {
    const std::vector<std::string> layers = BuildLayers();
    ASSERT_FALSE(layers.empty()) << "CMakeLists.txt sets no QX_LAYERS";
    const auto rows = TableRows();
    std::vector<std::string> folders;
    for (const auto& [folder, units] : rows)
        folders.push_back(folder);
    EXPECT_EQ(folders, layers) << "the table's folders are not the build's layers, bottom first";

    std::set<std::string> on_disk;
    for (const auto& dir : fs::directory_iterator(kSources))
        on_disk.insert(dir.path().filename().string());
    EXPECT_EQ(on_disk, std::set<std::string>(layers.begin(), layers.end()));

    for (const auto& [folder, listed] : rows) {
        SCOPED_TRACE(folder);
        std::set<std::string> units;
        for (const auto& file : fs::directory_iterator(kSources / folder))
            units.insert(UnitOf(file.path(), kSources / folder));
        for (const std::string& unit : units)
            EXPECT_TRUE(listed.count(unit)) << unit << " is not in its row of the layer table";
        for (const std::string& name : listed)
            EXPECT_TRUE(units.count(name)) << name << " is in the table but not in the folder";
    }
}

TEST(Layout, NoUnitIncludesALayerAboveItsOwn) {
    const std::vector<std::string> layers = BuildLayers();
    auto rank = [&](const std::string& folder) {
        return std::find(layers.begin(), layers.end(), folder) - layers.begin();
    };
    const std::map<std::string, std::string> folders = HeaderFolders();
    for (const auto& dir : fs::directory_iterator(kSources)) {
        const std::string own = dir.path().filename().string();
        for (const auto& file : fs::directory_iterator(dir.path())) {
            for (const std::string& name : Includes(file.path())) {
                const auto found = folders.find(name);
                if (found == folders.end())
                    continue;  // not one of the units (the generated version header)
                EXPECT_LE(rank(found->second), rank(own))
                    << own << "/" << file.path().filename().string() << " includes " << found->second << "/" << name;
            }
        }
    }
}

TEST(Layout, NoUnitsIncludeEachOther) {
    // unit -> the units it includes, a unit being a header with its source.
    std::map<std::string, std::set<std::string>> uses;
    const std::map<std::string, std::string> folders = HeaderFolders();
    for (const auto& dir : fs::directory_iterator(kSources)) {
        for (const auto& file : fs::directory_iterator(dir.path())) {
            const std::string unit = file.path().stem().string();
            uses[unit];
            for (const std::string& name : Includes(file.path())) {
                const std::string other = fs::path(name).stem().string();
                if (folders.count(name) && other != unit)
                    uses[unit].insert(other);
            }
        }
    }
    // A unit is in a circle when it can reach itself.
    for (const auto& [start, _] : uses) {
        std::set<std::string> seen;
        std::vector<std::string> todo(uses[start].begin(), uses[start].end());
        while (!todo.empty()) {
            const std::string next = todo.back();
            todo.pop_back();
            if (!seen.insert(next).second)
                continue;
            EXPECT_NE(next, start) << start << " reaches itself through the units it includes";
            if (next == start)
                break;
            todo.insert(todo.end(), uses[next].begin(), uses[next].end());
        }
    }
}
