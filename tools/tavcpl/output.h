// What the tool prints: aligned text for people, one JSON object per result
// for scripts. The JSON schema is in the manual (tavcpl --help, JSON OUTPUT).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavcpl.h"

// The version of the JSON objects' layout, their "schema" key: raised when
// a key changes its meaning or type.
constexpr int kJsonSchema = 2;

// "RCPL_Timeout" (the library's name) and "no complete reply within the timeout".
std::string result_name(ResultCode code);
const char* result_meaning(ResultCode code);

// An ISO 7816-4 status word as the tool shows it everywhere:
// "6A 83 record not found". DESFire's 91xx statuses are decoded too.
std::string sw_text(uint16_t sw);
const char* sw_meaning(uint16_t sw);

class Report {
public:
    explicit Report(bool json) : json_(json) {}
    bool json() const { return json_; }

    // One result: a step name, its fields, and the library's result code.
    void begin(const std::string& step);
    // A text; the text line under label (default: the key).
    void field(const std::string& key, const std::string& value, const std::string& label = "");
    void number(const std::string& key, long long value);
    // JSON: true or false; the text line says yes or no.
    void flag(const std::string& key, bool value);
    // JSON: a string of hex digits ("" for none).
    void hex(const std::string& key, const uint8_t* data, size_t count);
    void hex(const std::string& key, const std::vector<uint8_t>& data) { hex(key, data.data(), data.size()); }
    // A status word: JSON key "6A83" and key_meaning "record not found";
    // the text line under label (default: the key).
    void sw(const std::string& key, uint16_t sw, const std::string& label = "");
    // A list of byte strings: one text line each, under its label; JSON: an
    // array of hex strings under key.
    void hex_list(const std::string& key, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items);
    // A list of numbers: one text line; JSON: an array of numbers.
    void number_list(const std::string& key, const std::vector<long long>& values);
    // A hint for the person at the keyboard, shown under a failure.
    void hint(const std::string& text);
    // The card, tag or SAM answered, but with a refusal: the step fails
    // although the library succeeded. why says what refused and its status.
    void refuse(const std::string& why);
    bool refused() const { return !refusal_.empty(); }
    // Ends the result and prints it.
    void result(ResultCode code);
    // A failure of the tool's own before or around the library: "usage",
    // "input" (a file, a prompt), or a library result such as
    // "RCPL_OpenCOMError" with the tool's own finding.
    void failure(const std::string& step, const std::string& name, const std::string& message, int code = -1);

private:
    struct Field {
        std::string key;
        nlohmann::ordered_json value;
        // the text lines: "  label      text"; none for a field JSON alone shows
        std::vector<std::pair<std::string, std::string>> lines;
    };
    void print(const std::string& resultName, int code, bool ok, const std::string& errorName,
               const std::string& message);
    bool json_;
    std::string step_;
    std::string refusal_;
    std::string hint_;
    std::vector<Field> fields_;
};

// The one status byte a card, tag or ticket answers with; any but ok is its
// refusal: "the ticket refused the command (status 01: …)", with what the
// status means and what to do about it when the family knows.
struct StatusMeaning {
    uint8_t status;
    const char* meaning;
    const char* hint;  // nullptr: none
};
void status_verdict(Report& report, const char* who, uint8_t status, uint8_t ok,
                    const std::vector<StatusMeaning>& meanings = {});

// A wait that shows: once it has lasted a second, a line on standard error
// says what the tool waits for; nothing when standard error is not a
// terminal or the output is JSON (set_quiet_waits).
class SlowNotice {
public:
    explicit SlowNotice(const char* what);
    ~SlowNotice();
    SlowNotice(const SlowNotice&) = delete;
    SlowNotice& operator=(const SlowNotice&) = delete;

private:
    struct State;
    State* state_;
};
void set_quiet_waits(bool quiet);
// A card's status byte beside the SAM's status word (9000 its ok) for a
// command the SAM carries to the card: anything but both ok is a refusal.
void card_sam_verdict(Report& report, uint8_t card, uint8_t cardOk, uint16_t sam);
