// tavcpl ticket …, tavcpl srx … and tavcpl emv …: listed memory tickets,
// SRx ticket blocks and the coupler's EMVCo terminal.
#include <optional>

#include "commands.h"
#include "hex.h"
#include "tavcpl.h"

namespace {

constexpr uint8_t kTicketOk = 0x00;
constexpr uint8_t kSrxOk = 0x00;
constexpr uint8_t kNoChip = 0xFF;
constexpr size_t kSerialSize = 2;
constexpr size_t kTicketWriteMax = 250;
constexpr size_t kEmvParameters = 8;
// SrxType 0 has 2-byte blocks, 1 and 2 have 4-byte blocks.
constexpr uint8_t kLastSrxType = 2;

std::optional<unsigned> number_argument(const std::string& text, unsigned high) {
    std::optional<unsigned long> v = parse_number(text, 6, high);
    if (!v) return std::nullopt;
    return static_cast<unsigned>(*v);
}

std::optional<Bytes> serial_argument(const std::string& text) {
    std::optional<Bytes> serial = parse_hex(text);
    if (!serial || serial->size() != kSerialSize) return std::nullopt;
    return serial;
}

void status_field(Report& report, uint8_t status, uint8_t ok) { status_verdict(report, "ticket", status, ok); }

// ---------------------------------------------------------------- tickets

ResultCode ticket_list(Report& report) {
    uint8_t count = 0, serials[250] = {}, status = 0;
    ResultCode rc = VLT9B_List(0, &count, serials, &status);
    report.begin("list");
    if (rc == RCPL_Ok) {
        report.number("tickets", count);
        std::vector<std::pair<std::string, Bytes>> listed;
        for (size_t i = 0; i < count && (i + 1) * kSerialSize <= sizeof serials; ++i)
            listed.emplace_back("serial", Bytes(serials + i * kSerialSize, serials + (i + 1) * kSerialSize));
        report.hex_list("serials", listed);
        status_field(report, status, kTicketOk);
    }
    report.result(rc);
    return rc == RCPL_Ok && status != kTicketOk ? RCPL_Fail : rc;
}

ResultCode ticket_select(const Bytes& serial, Report& report) {
    uint8_t read[251] = {}, status = 0;
    ResultCode rc = VLT9B_Select(serial.data(), read, &status);
    if (rc == RCPL_Ok && status == kTicketOk) return RCPL_Ok;
    report.begin("select");
    report.hex("serial", serial.data(), serial.size());
    if (rc == RCPL_Ok) status_field(report, status, kTicketOk);
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

ResultCode ticket_read(const Bytes& serial, unsigned add, unsigned nb, Report& report) {
    ResultCode rc = ticket_select(serial, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t data[251] = {}, status = 0;
    rc = VLT9B_Read(static_cast<uint8_t>(add), static_cast<uint8_t>(nb), data, &status);
    report.begin("read");
    report.hex("serial", serial.data(), serial.size());
    report.number("address", add);
    if (rc == RCPL_Ok) {
        if (status == kTicketOk) report.hex("data", data, nb);
        status_field(report, status, kTicketOk);
    }
    uint8_t halted = 0;
    VLT9B_Halt(0, &halted);
    report.result(rc);
    return rc == RCPL_Ok && status != kTicketOk ? RCPL_Fail : rc;
}

ResultCode ticket_write(const Bytes& serial, unsigned add, const Bytes& data, Report& report) {
    ResultCode rc = ticket_select(serial, report);
    if (rc != RCPL_Ok) return rc;
    uint8_t held[251] = {}, status = 0;
    rc = VLT9B_Update(static_cast<uint8_t>(add), static_cast<uint8_t>(data.size()), data.data(), held, &status);
    report.begin("write");
    report.hex("serial", serial.data(), serial.size());
    report.number("address", add);
    if (rc == RCPL_Ok) {
        if (status == kTicketOk) report.hex("data", held, data.size());
        status_field(report, status, kTicketOk);
    }
    uint8_t halted = 0;
    VLT9B_Halt(0, &halted);
    report.result(rc);
    return rc == RCPL_Ok && status != kTicketOk ? RCPL_Fail : rc;
}

// -------------------------------------------------------------------- SRx

// Activates the ticket and learns its layout.
ResultCode srx_active(Report& report, uint8_t& chipType) {
    uint8_t status = 0, data[253] = {};
    ResultCode rc = SRX_Active(&status, &chipType, data);
    if (rc == RCPL_Ok && status == kSrxOk && chipType <= kLastSrxType) return RCPL_Ok;
    report.begin("activate");
    if (rc == RCPL_Ok) {
        status_field(report, status, kSrxOk);
        if (status == kSrxOk) {
            report.number("chip type", chipType);
            report.refuse("a chip type the tool does not know");
        }
    }
    report.result(rc);
    return rc == RCPL_Ok ? RCPL_Fail : rc;
}

size_t srx_block_size(uint8_t chipType) { return chipType == 0 ? 2 : 4; }

// The blocks one per line, from `first` on.
void srx_blocks(Report& report, unsigned first, const uint8_t* data, size_t count, size_t size) {
    std::vector<std::pair<std::string, Bytes>> blocks;
    for (size_t i = 0; i < count; ++i) {
        const unsigned block = first == 0xFF ? 0xFF : static_cast<unsigned>(first + i);
        blocks.emplace_back("block " + std::to_string(block), Bytes(data + i * size, data + (i + 1) * size));
    }
    report.hex_list("blocks", blocks);
}

ResultCode srx_read(unsigned block, unsigned count, Report& report) {
    uint8_t chipType = 0;
    ResultCode rc = srx_active(report, chipType);
    if (rc != RCPL_Ok) return rc;
    uint8_t counted = 0, status = 0, data[254] = {};
    rc = SRX_ReadBlock(static_cast<uint8_t>(block), static_cast<uint8_t>(count), chipType, &counted, &status, data);
    report.begin("read");
    report.number("chip type", chipType);
    if (rc == RCPL_Ok) {
        const size_t size = srx_block_size(chipType);
        const size_t got = counted > 1 ? (counted - 1u) / size : 0;
        if (status == kSrxOk) srx_blocks(report, block, data, got < count ? got : count, size);
        status_field(report, status, kSrxOk);
    }
    uint8_t released = 0;
    SRX_Release(0, &released);
    report.result(rc);
    return rc == RCPL_Ok && status != kSrxOk ? RCPL_Fail : rc;
}

ResultCode srx_write(unsigned block, const Bytes& data, Report& report) {
    uint8_t chipType = 0;
    ResultCode rc = srx_active(report, chipType);
    if (rc != RCPL_Ok) return rc;
    const size_t size = srx_block_size(chipType);
    report.begin("write");
    report.number("chip type", chipType);
    if (data.size() % size) {
        report.hint("the data is not a whole number of " + std::to_string(size) + "-byte blocks");
        report.result(RCPL_InvalidParameter);
        uint8_t released = 0;
        SRX_Release(0, &released);
        return RCPL_InvalidParameter;
    }
    const size_t count = data.size() / size;
    uint8_t counted = 0, status = 0, held[254] = {};
    rc = SRX_WriteBlock(static_cast<uint8_t>(block), static_cast<uint8_t>(count), data.data(), chipType, &counted,
                        &status, held);
    if (rc == RCPL_Ok) {
        if (status == kSrxOk) srx_blocks(report, block, held, count, size);
        status_field(report, status, kSrxOk);
    }
    uint8_t released = 0;
    SRX_Release(0, &released);
    report.result(rc);
    return rc == RCPL_Ok && status != kSrxOk ? RCPL_Fail : rc;
}

}  // namespace

std::string check_ticket_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return "ticket needs list, read or write";
    if (args[0] == "list") return args.size() == 1 ? "" : "ticket list takes no arguments";
    if (args[0] != "read" && args[0] != "write") return "ticket needs list, read or write, not " + args[0];
    if (args.size() != 4)
        return args[0] == "read" ? "ticket read needs SERIAL ADDRESS COUNT" : "ticket write needs SERIAL ADDRESS HEX";
    if (!serial_argument(args[1])) return "SERIAL is 2 bytes in hex";
    if (!number_argument(args[2], 255)) return "ADDRESS must be 0 to 255";
    if (args[0] == "read") {
        if (!number_argument(args[3], 250) || *number_argument(args[3], 250) == 0) return "COUNT must be 1 to 250";
        return "";
    }
    std::optional<Bytes> data = parse_hex(args[3]);
    if (!data || data->empty() || data->size() > kTicketWriteMax) return "HEX must be 1 to 250 bytes in hex";
    return "";
}

ResultCode run_ticket(const std::vector<std::string>& args, Report& report) {
    if (args[0] == "list") return ticket_list(report);
    const Bytes serial = *serial_argument(args[1]);
    const unsigned add = *number_argument(args[2], 255);
    if (args[0] == "read") return ticket_read(serial, add, *number_argument(args[3], 250), report);
    return ticket_write(serial, add, *parse_hex(args[3]), report);
}

std::string check_srx_arguments(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "read" && args[0] != "write")) return "srx needs read or write";
    if (args[0] == "read") {
        if (args.size() < 2 || args.size() > 3) return "srx read needs BLOCK [COUNT]";
        if (!number_argument(args[1], 255)) return "BLOCK must be 0 to 255";
        if (args.size() == 3 && (!number_argument(args[2], 60) || *number_argument(args[2], 60) == 0))
            return "COUNT must be 1 to 60";
        return "";
    }
    if (args.size() != 3) return "srx write needs BLOCK HEX";
    if (!number_argument(args[1], 255)) return "BLOCK must be 0 to 255";
    std::optional<Bytes> data = parse_hex(args[2]);
    if (!data || data->empty() || data->size() > 240) return "HEX must be 1 to 240 bytes in hex";
    return "";
}

ResultCode run_srx(const std::vector<std::string>& args, Report& report) {
    const unsigned block = *number_argument(args[1], 255);
    if (args[0] == "read") return srx_read(block, args.size() == 3 ? *number_argument(args[2], 60) : 1, report);
    return srx_write(block, *parse_hex(args[2]), report);
}

std::string check_emv_arguments(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return "emv needs OPERATION [PARAMETERS]";
    if (!number_argument(args[0], 255)) return "OPERATION must be 0 to 255";
    if (args.size() == 2) {
        std::optional<Bytes> p = parse_hex(args[1]);
        if (!p || p->size() > kEmvParameters) return "PARAMETERS are at most 8 bytes in hex";
    }
    return "";
}

// The parameter block is 8 bytes; the operation sends what it needs of it.
ResultCode run_emv(const std::vector<std::string>& args, Report& report) {
    const uint8_t operation = static_cast<uint8_t>(*number_argument(args[0], 255));
    uint8_t parameters[kEmvParameters] = {};
    if (args.size() == 2) {
        const Bytes p = *parse_hex(args[1]);
        for (size_t i = 0; i < p.size(); ++i) parameters[i] = p[i];
    }
    uint8_t status = 0, length = 0, answer[256] = {};
    ResultCode rc = EMVCo_Contactless(operation, parameters, &status, &length, answer);
    report.begin("emv");
    report.number("operation", operation);
    if (rc == RCPL_Ok) {
        report.hex("status", &status, 1);
        report.hex("answer", answer, length);
    }
    report.result(rc);
    return rc;
}
