// What the tool prints: aligned text for people, one JSON object per result
// for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavcpl.h"

// "RCPL_Timeout" and "no complete reply within the timeout".
const char* result_name(ResultCode code);
const char* result_meaning(ResultCode code);

class Report {
public:
    explicit Report(bool json) : json_(json) {}

    // One result: a step name, its fields, and the library's result code.
    void begin(const std::string& step);
    void field(const std::string& key, const std::string& value);
    void number(const std::string& key, long long value);
    void hex(const std::string& key, const uint8_t* data, size_t count);
    void result(ResultCode code);  // ends the result and prints it

private:
    struct Field {
        std::string key, text, json;
    };
    bool json_;
    std::string step_;
    std::vector<Field> fields_;
};
