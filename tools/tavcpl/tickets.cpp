// tavcpl ticket …, tavcpl srx … and tavcpl emv …: listed memory tickets,
// SRx ticket blocks and the coupler's EMVCo terminal.
#include <algorithm>
#include <optional>

#include "cli.h"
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

const std::vector<StatusMeaning> kTicketStatuses = {
    {0x01, "no ticket in the field, or none with that serial number", "tavcpl ticket list shows the serial numbers"},
    {0x02, "bytes or blocks beyond the ticket's memory", nullptr},
    {0x03, "no ticket selected or activated", nullptr},
};

void status_field(Report& report, uint8_t status, uint8_t ok) {
    status_verdict(report, "ticket", status, ok, kTicketStatuses);
}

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

namespace {

struct TicketArguments {
    unsigned long address = 0, count = 0, block = 0, operation = 0;
    Bytes serial, data, parameters;
};

std::string serial_problem(const std::optional<Bytes>& serial, const std::string&) {
    return serial && serial->size() == kSerialSize ? "" : "SERIAL is 2 bytes in hex";
}

// The parameter block is 8 bytes; the operation sends what it needs of it.
ResultCode emv(uint8_t operation, const Bytes& given, Report& report) {
    uint8_t parameters[kEmvParameters] = {};
    std::copy(given.begin(), given.end(), parameters);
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

}  // namespace

void add_ticket_commands(CLI::App& app, Chosen& chosen) {
    static TicketArguments a;
    CLI::App* ticket = app.add_subcommand("ticket", "listed memory tickets");
    ticket->require_subcommand(1);
    CLI::App* list = ticket->add_subcommand("list", "the serial numbers of the listed memory tickets");
    on_parsed(list, chosen, [](Report& r) { return ticket_list(r); });
    for (const bool reading : {true, false}) {
        CLI::App* c = ticket->add_subcommand(
            reading ? "read" : "write", reading ? "select the ticket with serial number SERIAL, read COUNT bytes at ADDRESS"
                                                : "select the ticket with serial number SERIAL, write HEX at ADDRESS");
        add_hex(c, "SERIAL", a.serial, serial_problem, "the ticket's serial number, 2 bytes")->required();
        add_number(c, "ADDRESS", a.address, 0, 255, "ADDRESS must be 0 to 255", "0 to 255")->required();
        if (reading) {
            add_number(c, "COUNT", a.count, 1, 250, "COUNT must be 1 to 250", "1 to 250 bytes")->required();
        } else {
            add_hex(c, "HEX", a.data,
                    [](const std::optional<Bytes>& d, const std::string&) -> std::string {
                        return d && !d->empty() && d->size() <= kTicketWriteMax ? "" : "HEX must be 1 to 250 bytes in hex";
                    },
                    "1 to 250 bytes")
                ->required();
        }
        on_parsed(c, chosen, [reading](Report& r) {
            const unsigned address = static_cast<unsigned>(a.address);
            return reading ? ticket_read(a.serial, address, static_cast<unsigned>(a.count), r)
                           : ticket_write(a.serial, address, a.data, r);
        });
    }

    CLI::App* srx = app.add_subcommand("srx", "SRx ticket blocks, in the layout of the ticket's chip type");
    srx->require_subcommand(1);
    CLI::App* read = srx->add_subcommand(
        "read", "activate an SRx ticket, read COUNT blocks (default 1) from BLOCK on (0xFF: the system block)");
    add_number(read, "BLOCK", a.block, 0, 255, "BLOCK must be 0 to 255", "0 to 255")->required();
    add_number(read, "COUNT", a.count, 1, 60, "COUNT must be 1 to 60", "1 to 60 blocks");
    on_parsed(read, chosen, [read](Report& r) {
        return srx_read(static_cast<unsigned>(a.block), read->count("COUNT") ? static_cast<unsigned>(a.count) : 1, r);
    });
    CLI::App* write = srx->add_subcommand("write", "activate an SRx ticket, write whole blocks from BLOCK on");
    add_number(write, "BLOCK", a.block, 0, 255, "BLOCK must be 0 to 255", "0 to 255")->required();
    add_hex(write, "HEX", a.data,
            [](const std::optional<Bytes>& d, const std::string&) -> std::string {
                return d && !d->empty() && d->size() <= 240 ? "" : "HEX must be 1 to 240 bytes in hex";
            },
            "1 to 240 bytes, whole blocks of the chip type")
        ->required();
    on_parsed(write, chosen, [](Report& r) { return srx_write(static_cast<unsigned>(a.block), a.data, r); });

    CLI::App* emvCommand = app.add_subcommand(
        "emv", "one operation of the coupler's EMVCo terminal, with up to 8 parameter bytes in hex; its status and "
               "answer");
    add_number(emvCommand, "OPERATION", a.operation, 0, 255, "OPERATION must be 0 to 255", "0 to 255")->required();
    add_hex(emvCommand, "PARAMETERS", a.parameters,
            [](const std::optional<Bytes>& p, const std::string&) -> std::string {
                return p && p->size() <= kEmvParameters ? "" : "PARAMETERS are at most 8 bytes in hex";
            },
            "at most 8 bytes");
    on_parsed(emvCommand, chosen, [](Report& r) { return emv(static_cast<uint8_t>(a.operation), a.parameters, r); });
}
