#include "output.h"

#include <cstdio>

#include "hex.h"

const char* result_name(ResultCode code) {
    switch (code) {
    case RCPL_Ok: return "RCPL_Ok";
    case RCPL_OpenCOMError: return "RCPL_OpenCOMError";
    case RCPL_NoAnswer: return "RCPL_NoAnswer";
    case RCPL_CheckSum: return "RCPL_CheckSum";
    case RCPL_Fail: return "RCPL_Fail";
    case RCPL_CardNotFound: return "RCPL_CardNotFound";
    case RCPL_Timeout: return "RCPL_Timeout";
    case RCPL_DataWrong: return "RCPL_DataWrong";
    case RCPL_Overflow: return "RCPL_Overflow";
    case RCPL_ErrorSAM: return "RCPL_ErrorSAM";
    case RCPL_CPLNotFound: return "RCPL_CPLNotFound";
    case RCPL_BadATR: return "RCPL_BadATR";
    case RCPL_TXError: return "RCPL_TXError";
    case RCPL_SAMNotSelected: return "RCPL_SAMNotSelected";
    case RCPL_UnknowClassCommand: return "RCPL_UnknowClassCommand";
    case RCPL_InvalidParameter: return "RCPL_InvalidParameter";
    default: return "unknown result";
    }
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

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

void Report::begin(const std::string& step) {
    step_ = step;
    fields_.clear();
}

void Report::field(const std::string& key, const std::string& value) {
    fields_.push_back({key, value, json_string(value)});
}

void Report::number(const std::string& key, long long value) {
    fields_.push_back({key, std::to_string(value), std::to_string(value)});
}

void Report::hex(const std::string& key, const uint8_t* data, size_t count) {
    fields_.push_back({key, count ? hex_text(data, count) : "(none)", json_string(hex_compact(data, count))});
}

void Report::result(ResultCode code) {
    if (json_) {
        std::string line = "{\"step\":" + json_string(step_) + ",\"result\":" + json_string(result_name(code)) +
                           ",\"code\":" + std::to_string(code);
        for (const Field& f : fields_) {
            line += ',';
            line += json_string(f.key);
            line += ':';
            line += f.json;
        }
        std::printf("%s}\n", line.c_str());
    } else {
        if (code == RCPL_Ok) std::printf("%-8s ok\n", step_.c_str());
        else std::printf("%-8s %s (%04X): %s\n", step_.c_str(), result_name(code), code, result_meaning(code));
        for (const Field& f : fields_) {
            // long values go on as many lines as they need, aligned under the first
            std::string text = f.text;
            for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 14))
                text.replace(at, 1, "\n             ");
            std::printf("  %-10s %s\n", f.key.c_str(), text.c_str());
        }
    }
    std::fflush(stdout);
    fields_.clear();
}
