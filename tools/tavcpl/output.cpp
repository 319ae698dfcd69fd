#include "output.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "hex.h"

std::string result_name(ResultCode code) {
    const char* name = tavcpl_result_name(code);
    if (name) return name;
    char text[32];
    std::snprintf(text, sizeof text, "result %04X", code);
    return text;
}

const char* result_meaning(ResultCode code) {
    switch (code) {
    case RCPL_Ok: return "success";
    case RCPL_OpenCOMError: return "no coupler open, or the port could not be opened";
    case RCPL_NoAnswer: return "the reply read was refused";
    case RCPL_CheckSum: return "the reply's CRC is wrong, even after a repeat";
    case RCPL_Fail: return "a missing argument, an unknown command, or a failed operation";
    case RCPL_CardNotFound: return "no card in the field";
    case RCPL_Timeout: return "no complete reply within the timeout";
    case RCPL_DataWrong: return "the reply does not echo the command, or is malformed";
    case RCPL_Overflow: return "data longer than a buffer or frame allows";
    case RCPL_ErrorSAM: return "the SAM reported an error";
    case RCPL_CPLNotFound: return "no coupler found";
    case RCPL_BadATR: return "an answer to reset that cannot be used";
    case RCPL_TXError: return "the frame could not be written to the port";
    case RCPL_SAMNotSelected: return "the coupler refused the SAM slot";
    case RCPL_UnknowClassCommand: return "the coupler does not know this command";
    case RCPL_InvalidParameter: return "an argument is out of its range";
    default: return "a result the library does not define";
    }
}

namespace {

struct SwMeaning {
    uint16_t sw, mask;
    const char* text;
};

// The first entry whose masked value matches wins: exact words first, then
// the families of their first byte.
const SwMeaning kSwMeanings[] = {
    {0x9000, 0xFFFF, "success"},
    {0x6100, 0xFF00, "more data available: GET RESPONSE reads it"},
    {0x6281, 0xFFFF, "part of the data may be corrupted"},
    {0x6282, 0xFFFF, "end of the file or record reached first"},
    {0x6283, 0xFFFF, "the selected file is deactivated"},
    {0x6284, 0xFFFF, "the file control information is not formatted"},
    {0x6200, 0xFF00, "warning, memory unchanged"},
    {0x63C0, 0xFFF0, "verification failed, tries left in the last digit"},
    {0x6300, 0xFF00, "warning, memory changed"},
    {0x6400, 0xFF00, "execution error, memory unchanged"},
    {0x6581, 0xFFFF, "memory failure"},
    {0x6500, 0xFF00, "execution error, memory changed"},
    {0x6600, 0xFF00, "security error"},
    {0x6700, 0xFF00, "wrong length"},
    {0x6881, 0xFFFF, "logical channel not supported"},
    {0x6882, 0xFFFF, "secure messaging not supported"},
    {0x6800, 0xFF00, "function of the class byte not supported"},
    {0x6981, 0xFFFF, "command incompatible with the file structure"},
    {0x6982, 0xFFFF, "security status not satisfied"},
    {0x6983, 0xFFFF, "authentication method blocked"},
    {0x6984, 0xFFFF, "reference data not usable"},
    {0x6985, 0xFFFF, "conditions of use not satisfied"},
    {0x6986, 0xFFFF, "command not allowed: no current file"},
    {0x6987, 0xFFFF, "secure messaging data objects missing"},
    {0x6988, 0xFFFF, "secure messaging data objects incorrect"},
    {0x6900, 0xFF00, "command not allowed"},
    {0x6A80, 0xFFFF, "incorrect parameters in the data field"},
    {0x6A81, 0xFFFF, "function not supported"},
    {0x6A82, 0xFFFF, "file or application not found"},
    {0x6A83, 0xFFFF, "record not found"},
    {0x6A84, 0xFFFF, "not enough memory space in the file"},
    {0x6A85, 0xFFFF, "data length inconsistent with its TLV structure"},
    {0x6A86, 0xFFFF, "incorrect parameters P1-P2"},
    {0x6A87, 0xFFFF, "data length inconsistent with P1-P2"},
    {0x6A88, 0xFFFF, "referenced data not found"},
    {0x6A89, 0xFFFF, "file already exists"},
    {0x6A8A, 0xFFFF, "DF name already exists"},
    {0x6A00, 0xFF00, "wrong parameters P1-P2"},
    {0x6B00, 0xFF00, "wrong parameters P1-P2"},
    {0x6C00, 0xFF00, "wrong Le: the second byte is the exact length"},
    {0x6D00, 0xFF00, "instruction not supported"},
    {0x6E00, 0xFF00, "class not supported"},
    {0x6F00, 0xFF00, "no precise diagnosis"},
    // DESFire wraps its own statuses as 91xx
    {0x9100, 0xFFFF, "success"},
    {0x910C, 0xFFFF, "no changes"},
    {0x910E, 0xFFFF, "out of memory"},
    {0x911C, 0xFFFF, "illegal command"},
    {0x911E, 0xFFFF, "integrity error"},
    {0x9140, 0xFFFF, "no such key"},
    {0x917E, 0xFFFF, "length error"},
    {0x919D, 0xFFFF, "permission denied"},
    {0x919E, 0xFFFF, "parameter error"},
    {0x91A0, 0xFFFF, "application not found"},
    {0x91AE, 0xFFFF, "authentication error"},
    {0x91AF, 0xFFFF, "additional frame expected"},
    {0x91BE, 0xFFFF, "boundary error"},
    {0x91CA, 0xFFFF, "command aborted"},
    {0x91DE, 0xFFFF, "duplicate"},
    {0x91F0, 0xFFFF, "file not found"},
};

std::string json_key(std::string key) {
    for (char& c : key)
        if (c == ' ') c = '_';
    return key;
}

}  // namespace

const char* sw_meaning(uint16_t sw) {
    for (const SwMeaning& m : kSwMeanings)
        if ((sw & m.mask) == m.sw) return m.text;
    return "unknown status";
}

std::string sw_text(uint16_t sw) {
    char head[8];
    std::snprintf(head, sizeof head, "%02X %02X ", sw >> 8, sw & 0xFF);
    return head + std::string(sw_meaning(sw));
}

void status_verdict(Report& report, const char* who, uint8_t status, uint8_t ok,
                    const std::vector<StatusMeaning>& meanings) {
    report.hex("status", &status, 1);
    if (status == ok) return;
    char text[8];
    std::snprintf(text, sizeof text, "%02X", status);
    std::string why = std::string("the ") + who + " refused the command (status " + text;
    for (const StatusMeaning& m : meanings) {
        if (m.status != status) continue;
        why += std::string(": ") + m.meaning;
        if (m.hint) report.hint(m.hint);
    }
    report.refuse(why + ")");
}

namespace {

bool g_quietWaits = false;

}  // namespace

struct SlowNotice::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool over = false;
    std::thread thread;
};

void set_quiet_waits(bool quiet) { g_quietWaits = quiet; }

SlowNotice::SlowNotice(const char* what) : state_(nullptr) {
    if (g_quietWaits || !isatty(STDERR_FILENO)) return;
    state_ = new State;
    State* st = state_;
    st->thread = std::thread([st, text = std::string(what)] {
        std::unique_lock<std::mutex> lock(st->mutex);
        if (st->cv.wait_for(lock, std::chrono::seconds(1), [st] { return st->over; })) return;
        std::fprintf(stderr, "tavcpl: %s…\n", text.c_str());
        std::fflush(stderr);
    });
}

SlowNotice::~SlowNotice() {
    if (!state_) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->over = true;
    }
    state_->cv.notify_all();
    state_->thread.join();
    delete state_;
}

void card_sam_verdict(Report& report, uint8_t card, uint8_t cardOk, uint16_t sam) {
    constexpr uint16_t kSamOk = 0x9000;
    report.hex("status", &card, 1);
    report.sw("sam sw", sam, "sam");
    if (card != cardOk || sam != kSamOk) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", card);
        report.refuse("the card or the SAM refused the command (card " + std::string(text) + ", SAM " + sw_text(sam) +
                      ")");
    }
}

void Report::begin(const std::string& step) {
    step_ = step;
    fields_.clear();
    refusal_.clear();
    hint_.clear();
}

void Report::field(const std::string& key, const std::string& value, const std::string& label) {
    fields_.push_back({key, value, {{label.empty() ? key : label, value}}});
}

void Report::number(const std::string& key, long long value) {
    fields_.push_back({key, value, {{key, std::to_string(value)}}});
}

void Report::flag(const std::string& key, bool value) { fields_.push_back({key, value, {{key, value ? "yes" : "no"}}}); }

void Report::hex(const std::string& key, const uint8_t* data, size_t count) {
    fields_.push_back({key, hex_compact(data, count), {{key, count ? hex_text(data, count) : "(none)"}}});
}

void Report::sw(const std::string& key, uint16_t sw, const std::string& label) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
    fields_.push_back({key, hex_compact(bytes, 2), {{label.empty() ? key : label, sw_text(sw)}}});
    fields_.push_back({key + " meaning", sw_meaning(sw), {}});  // the text line says it already
}

void Report::hex_list(const std::string& key,
                      const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items) {
    Field f{key, nlohmann::ordered_json::array(), {}};
    for (const auto& item : items) {
        f.value.push_back(hex_compact(item.second));
        f.lines.emplace_back(item.first, hex_text(item.second));
    }
    if (items.empty()) f.lines.emplace_back(key, "(none)");
    fields_.push_back(std::move(f));
}

void Report::number_list(const std::string& key, const std::vector<long long>& values) {
    std::string text;
    for (long long v : values) {
        if (!text.empty()) text += ' ';
        text += std::to_string(v);
    }
    fields_.push_back({key, nlohmann::ordered_json(values), {{key, values.empty() ? "(none)" : text}}});
}

void Report::hint(const std::string& text) { hint_ = text; }

void Report::refuse(const std::string& why) { refusal_ = why; }

namespace {

// What to do about a library failure, when the command had nothing better to say.
const char* default_hint(ResultCode code) {
    switch (code) {
    case RCPL_CardNotFound: return "put the card on the coupler, or hunt for its protocol (tavcpl hunt --iso-b ...)";
    case RCPL_Timeout:
    case RCPL_NoAnswer: return "check the coupler's cable and power, or give it more time with --timeout MS";
    case RCPL_CheckSum: return "the line garbles the frames: check the cable, and that one program uses the port";
    case RCPL_TXError: return "the port refused the frame: is the coupler still plugged in?";
    case RCPL_SAMNotSelected: return "no SAM answers in that slot: name the slot that holds one";
    case RCPL_UnknowClassCommand: return "the coupler's firmware lacks this command";
    default: return "";
    }
}

}  // namespace

void Report::result(ResultCode code) {
    if (code != RCPL_Ok && hint_.empty()) hint_ = default_hint(code);
    if (code != RCPL_Ok) print(result_name(code), code, false, result_name(code), result_meaning(code));
    else if (!refusal_.empty()) print(result_name(code), code, false, "refused", refusal_);
    else print(result_name(code), code, true, "", "");
}

void Report::failure(const std::string& step, const std::string& name, const std::string& message, int code) {
    step_ = step;
    if (json_) {
        print(code >= 0 ? result_name(static_cast<ResultCode>(code)) : name, code, false, name, message);
    } else {
        std::fprintf(stderr, "tavcpl: %s\n", message.c_str());
        if (!hint_.empty()) std::fprintf(stderr, "tavcpl: %s\n", hint_.c_str());
    }
    fields_.clear();
    hint_.clear();
}

void Report::print(const std::string& resultName, int code, bool ok, const std::string& errorName,
                   const std::string& message) {
    if (json_) {
        nlohmann::ordered_json line;
        line["schema"] = kJsonSchema;
        line["step"] = step_;
        line["ok"] = ok;
        line["result"] = resultName;
        if (code >= 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
            line["code"] = hex;  // as the text output shows it
        }
        for (const Field& f : fields_) line[json_key(f.key)] = f.value;
        if (!ok) {
            nlohmann::ordered_json error;
            error["result"] = errorName;
            error["message"] = message;
            if (!hint_.empty()) error["hint"] = hint_;
            line["error"] = error;
        }
        // the coupler's texts are not always UTF-8: a stray byte becomes U+FFFD
        std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    } else {
        if (ok) std::printf("%-8s ok\n", step_.c_str());
        else if (errorName == "refused") std::printf("%-8s refused: %s\n", step_.c_str(), message.c_str());
        else std::printf("%-8s %s (%04X): %s\n", step_.c_str(), resultName.c_str(), code, message.c_str());
        for (const Field& f : fields_) {
            for (const auto& [label, value] : f.lines) {
                // long values go on as many lines as they need, aligned under the first
                std::string text = value;
                for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 14))
                    text.replace(at, 1, "\n             ");
                std::printf("  %-10s %s\n", label.c_str(), text.c_str());
            }
        }
        if (!ok && !hint_.empty()) std::printf("  %-10s %s\n", "hint", hint_.c_str());
    }
    std::fflush(stdout);
    fields_.clear();
}
