// The coupler's PC/SC readers: tavcpl list shows them, and --port names one
// by the index list shows or by the start of its name.
#include <string>
#include <vector>

#include "commands.h"
#include "hex.h"
#include "open_failure.h"
#include "tavcpl.h"

namespace {

// The readers' names, in the order and with the indexes list shows; false
// when there is no PC/SC service to ask.
bool reader_names(std::vector<std::string>& names) {
    uint32_t count = 0;
    if (CPL_GetPCSCNumDevices(&count) != RCPL_Ok) return false;
    for (uint32_t i = 1; i <= count; ++i) {
        char name[CPL_READER_NAME_SIZE] = {};
        names.push_back(CPL_GetPCSCDeviceName(i, name) == RCPL_Ok ? name : "");
    }
    return true;
}

}  // namespace

int list_readers(Report& report) {
    std::vector<std::string> names;
    if (!reader_names(names)) {
        report.begin("pcsc");
        const ServiceAdvice missing = pcsc_service_missing();
        report.hint(missing.hint);
        report.failure("pcsc", "RCPL_Fail", missing.message, RCPL_Fail);
        return kExitCoupler;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        report.begin("reader");
        report.number("index", static_cast<long long>(i + 1));
        report.field("port", names[i]);
        report.field("link", names[i].find("TAV-RFID HLX4ZZ CCID") != std::string::npos ? "PC/SC CCID" : "PC/SC");
        report.result(RCPL_Ok);
    }
    if (names.empty()) {
        report.begin("pcsc");
        report.field("readers", "none");
        report.result(RCPL_Ok);
    }
    return kExitOk;
}

std::string resolve_reader(const std::string& port, std::string& problem) {
    std::vector<std::string> names;
    if (!reader_names(names)) {
        problem = std::string("no reader named ") + port + ": " + pcsc_service_missing().message;
        return "";
    }
    // the index tavcpl list shows
    if (std::optional<unsigned long> index = parse_number(port, names.size()); index && *index >= 1)
        return names[*index - 1];
    std::vector<std::string> matches;
    for (const std::string& name : names) {
        if (name == port) return name;
        if (name.compare(0, port.size(), port) == 0) matches.push_back(name);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        problem = "no reader named " + port + " (tavcpl list shows the readers and their indexes)";
    } else {
        problem = port + " names " + std::to_string(matches.size()) + " readers:";
        for (const std::string& m : matches) problem += " \"" + m + "\"";
        problem += "; give more of the name, or the index tavcpl list shows";
    }
    return "";
}
