// The shared object exports the API and nothing else: exactly the names of
// the export definition, with no C++ symbol leaking out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

const std::string kVersionNode = "TAVCPL_1";

std::set<std::string> def_names() {
    std::ifstream def(std::string(TAVCPL_SOURCE_DIR) + "/api/tavcpl.def");
    std::set<std::string> names;
    std::string line;
    std::regex name(R"(^\s+([A-Za-z_][A-Za-z0-9_]*)\s*$)");
    std::smatch m;
    while (std::getline(def, line))
        if (std::regex_match(line, m, name)) names.insert(m[1]);
    return names;
}

std::set<std::string> exported_names() {
    std::string cmd = "nm -D --defined-only " + std::string(TAVCPL_BUILD_DIR) + "/libtavcpl.so";
    std::set<std::string> names;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        char type = 0;
        char name[400];
        unsigned long long addr;
        if (std::sscanf(buf, "%llx %c %399s", &addr, &type, name) != 3) continue;
        // every export carries the version node of the soname: CPL_Open@@TAVCPL_1
        std::string n = name;
        if (type == 'A' && n == kVersionNode) continue;  // the node itself
        const size_t at = n.find("@@");
        if (at == std::string::npos || n.substr(at + 2) != kVersionNode) n += " (no version node)";
        else n.resize(at);
        names.insert(n);
    }
    pclose(p);
    return names;
}

}  // namespace

TEST(Exports, ExactlyTheNamesOfTheExportDefinition) {
    std::set<std::string> def = def_names();
    ASSERT_FALSE(def.empty());
    EXPECT_EQ(exported_names(), def);
}
