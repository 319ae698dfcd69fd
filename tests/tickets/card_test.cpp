// Memory tickets, SRx tickets and the EMVCo terminal end to end: the
// library's calls through the pseudo-terminal to the simulated coupler and
// its virtual tickets.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "sim/cards/emvco.h"
#include "sim/cards/memory_tickets.h"
#include "sim/cards/sam.h"
#include "sim/cards/srx.h"

namespace {

namespace ts = sim::ticket_status;
namespace ss = sim::srx_status;
using Family = sim::MemoryTicket::Family;
using Layout = sim::SrxTicket::Layout;

// Drives the library's ticket, SRx and EMVCo calls against simulated tickets and checks both the
// outputs and, where it matters, the ticket model itself. SetUp puts the handlers and three memory
// tickets into the model before the base set-up runs; SRx tickets are added by the tests that need
// one. A ticket's refusal is not a failed call: the result stays RCPL_Ok and the refusal arrives
// in status. The tests share one set of output members, so each check must come before the next
// call overwrites them.
struct Tickets : ModelTest {
    void SetUp() override {
        sim::install_memory_tickets(model);
        sim::install_srx(model);
        sim::install_emvco(model);
        listed = &add_ticket(Family::ListedWritable, {0x12, 0x34});
        other = &add_ticket(Family::Listed, {0xAB, 0xCD});
        single = &add_ticket(Family::Single, {0x56, 0x78});
        ModelTest::SetUp();
    }
    // The cast is unchecked: it holds only while make_memory_ticket builds a sim::MemoryTicket.
    // The reference lets a test seed and inspect the ticket behind the library's back.
    sim::MemoryTicket& add_ticket(Family family, Bytes serial) {
        return static_cast<sim::MemoryTicket&>(model.add_card(sim::make_memory_ticket(family, std::move(serial))));
    }
    sim::SrxTicket& add_srx(Layout layout) {
        return static_cast<sim::SrxTicket&>(model.add_card(sim::make_srx_ticket(layout)));
    }

    sim::MemoryTicket *listed = nullptr, *other = nullptr, *single = nullptr;
    // No test expects 0xEE in count or type, so a first call that leaves them unwritten cannot
    // pass.
    uint8_t status = 0xEE, count = 0xEE, type = 0xEE;
    // Larger than any length a one-byte count can give.
    uint8_t data[300] = {};
};

TEST_F(Tickets, ListedTicketIsListedSelectedReadUpdatedAndHalted) {
    listed->set_memory(8, {0x01, 0x02, 0x03, 0x04});

    uint8_t serials[250] = {};
    ASSERT_EQ(VLT9B_List(0, &count, serials, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    // The single-family ticket is in the model too, but a listing does not count it.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(hexstring(Bytes(serials, serials + 4)), "12 34 AB CD");

    const uint8_t serial[2] = {0x12, 0x34};
    ASSERT_EQ(VLT9B_Select(serial, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 2)), "12 34");

    ASSERT_EQ(VLT9B_Read(8, 4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "01 02 03 04");

    const uint8_t fresh[3] = {0xA0, 0xA1, 0xA2};
    // The update starts at 9, one past the seeded address 8, so the 01 there must survive and the
    // last three seeded bytes must change.
    ASSERT_EQ(VLT9B_Update(9, 3, fresh, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 3)), "A0 A1 A2");
    // Read from the model, so the update is proved apart from the bytes the call returned. The
    // local copy also gives both iterators the same container.
    const Bytes memory = listed->memory();
    EXPECT_EQ(hexstring(Bytes(memory.begin() + 8, memory.begin() + 12)), "01 A0 A1 A2");

    ASSERT_EQ(VLT9B_Halt(0, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    // a halted ticket is no longer listed, and nothing is selected
    ASSERT_EQ(VLT9x_List(0, &count, serials, &status), RCPL_Ok);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(hexstring(Bytes(serials, serials + 2)), "AB CD");
    ASSERT_EQ(VLT9B_Read(8, 4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kNotSelected);
}

TEST_F(Tickets, WritableFamilySetsBitsAndAuthenticatesThroughTheSam) {
    // The SAM must be in place before the authenticate and write-key calls below.
    model.insert_sam(1, sim::make_sam());
    listed->set_memory(0, {0x0F, 0x10, 0x20, 0x30});
    const uint8_t serial[2] = {0x12, 0x34};
    ASSERT_EQ(VLT9x_Select(serial, data, &status), RCPL_Ok);

    const uint8_t bits[1] = {0xF0};
    // Byte 0 was seeded with 0F, and 0F | F0 = FF; a plain overwrite would return F0.
    ASSERT_EQ(VLT9x_Write(0, 1, bits, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(data[0], 0xFF) << "a write sets bits and clears none";

    ASSERT_EQ(VLT9x_Authenticate(0, 0x21, 0x01, &status, &count, data), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "DF 30 00 10");

    // The two arguments become the ticket's key in the order passed. Here status comes before
    // count, while the list calls take count first; both are uint8_t pointers, so the compiler
    // will not notice a swap.
    ASSERT_EQ(VLT9x_WriteKey(0x21, 0x02, &status, &count, data), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(listed->key(), hexbytes("21 02"));
}

// Selecting works for this family; only the write and write-key commands are refused, through
// status. The refused key write must also set count to 0.
TEST_F(Tickets, PlainListedTicketRefusesTheWritableFamilysCommands) {
    const uint8_t serial[2] = {0xAB, 0xCD};
    ASSERT_EQ(VLT9B_Select(serial, data, &status), RCPL_Ok);
    const uint8_t bits[1] = {0x01};
    ASSERT_EQ(VLT9x_Write(0, 1, bits, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kNotSupported);
    ASSERT_EQ(VLT9x_WriteKey(1, 1, &status, &count, data), RCPL_Ok);
    EXPECT_EQ(status, ts::kNotSupported);
    EXPECT_EQ(count, 0);
}

TEST_F(Tickets, SingleTicketIsActivatedReadUpdatedAndReleased) {
    ASSERT_EQ(VLT_Active(data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 2)), "56 78");

    const uint8_t first[2] = {0x11, 0x12}, second[2] = {0x21, 0x22};
    // The two blocks of two bytes land one behind the other, at 4-5 and 6-7, which is why the read
    // below asks for four bytes from 4.
    ASSERT_EQ(VLT_Update(4, 2, first, second, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "11 12 21 22");

    ASSERT_EQ(VLT_Read(4, 4, data, &status), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "11 12 21 22");

    ASSERT_EQ(VLT_Release(0, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOk);
    ASSERT_EQ(VLT_Read(4, 4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kNotSelected);
}

TEST_F(Tickets, ReadPastTheMemoryIsTheTicketsRefusal) {
    const uint8_t serial[2] = {0x12, 0x34};
    ASSERT_EQ(VLT9B_Select(serial, data, &status), RCPL_Ok);
    // Asks for bytes 60 to 67. The call itself succeeds, so the range is judged by the ticket and
    // not by the library.
    ASSERT_EQ(VLT9B_Read(60, 8, data, &status), RCPL_Ok);
    EXPECT_EQ(status, ts::kOutOfRange);
}

TEST_F(Tickets, SrxBlockIsWrittenAndReadBack) {
    sim::SrxTicket& srx = add_srx(Layout::Blocks128x4);
    // Run first in each SRx test: it reports the type that the later calls need as an argument.
    ASSERT_EQ(SRX_Active(&status, &type, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kOk);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(Bytes(data, data + 8), srx.uid());

    const Bytes written = counting(8, 0x40);
    ASSERT_EQ(SRX_WriteBlock(100, 2, written.data(), type, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kOk);
    // The count is one more than the data bytes: 2 blocks of 4 bytes, plus 1, is 9.
    EXPECT_EQ(count, 9);
    // The written bytes run from 40 to 47, so block 100 takes 40-43 and block 101 takes 44-47.
    EXPECT_EQ(srx.block(101), counting(4, 0x44));

    ASSERT_EQ(SRX_ReadBlock(100, 2, type, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kOk);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(Bytes(data, data + 8), written);

    // the same bytes by address, low byte first on the wire: 400 = 0x0190
    ASSERT_EQ(SRX_Read(402, 4, type, &count, &status, data), RCPL_Ok);
    // Block 100 begins at 100 * 4 = 400, so address 402 is its third byte and the read crosses
    // into block 101.
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "42 43 44 45");

    ASSERT_EQ(SRX_Release(0, &status), RCPL_Ok);
    EXPECT_EQ(status, ss::kOk);
}

TEST_F(Tickets, SrxSystemBlockAnswersItsAddresses) {
    add_srx(Layout::Blocks16x4);
    ASSERT_EQ(SRX_Active(&status, &type, data), RCPL_Ok);
    EXPECT_EQ(type, 1);
    const uint8_t bytes[4] = {0xFE, 0xED, 0xFA, 0xCE};
    // Address 1020 is 255 * 4, the start of block 0xFF, so the block read below must find the same
    // four bytes.
    ASSERT_EQ(SRX_Write(1020, 4, bytes, type, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kOk);
    ASSERT_EQ(SRX_ReadBlock(0xFF, 1, type, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "FE ED FA CE");
}

TEST_F(Tickets, SrxTwoByteBlocks) {
    sim::SrxTicket& srx = add_srx(Layout::Blocks16x2);
    ASSERT_EQ(SRX_Active(&status, &type, data), RCPL_Ok);
    EXPECT_EQ(type, 0);
    const uint8_t block[2] = {0x5A, 0xA5};
    // Block 15 is the last of the sixteen, and one two-byte block gives a count of 2 + 1 = 3.
    ASSERT_EQ(SRX_WriteBlock(15, 1, block, type, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(srx.block(15), hexbytes("5A A5"));
}

TEST_F(Tickets, SrxWithoutATicket) {
    ASSERT_EQ(SRX_Active(&status, &type, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kNoTicket);
    // No type was learned, so a literal one is passed. The count of 1 is the same extra one with
    // no data behind it.
    ASSERT_EQ(SRX_ReadBlock(0, 1, 2, &count, &status, data), RCPL_Ok);
    EXPECT_EQ(status, ss::kNoTicket);
    EXPECT_EQ(count, 1);
}

TEST_F(Tickets, EmvTerminalAnswersWithWhatItTook) {
    const uint8_t parameters[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_EQ(EMVCo_Contactless(0x06, parameters, &status, &count, data), RCPL_Ok);
    EXPECT_EQ(status, sim::emvco_status::kOk);
    // Operation 6 takes six of the eight parameters; the answer repeats the operation and those
    // six, so 77 and 88 must not appear.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(hexstring(Bytes(data, data + 7)), "06 11 22 33 44 55 66");

    ASSERT_EQ(EMVCo_Contactless(0x09, nullptr, &status, &count, data), RCPL_Ok);
    EXPECT_EQ(status, sim::emvco_status::kUnknown);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(EMVCo_UserInterface(0x05, &status), RCPL_Ok);
    // Unlike EMVCo_Contactless above, this call turns the unknown status into RCPL_Fail, yet still
    // writes status.
    EXPECT_EQ(EMVCo_UserInterface(0x40, &status), RCPL_Fail);
    EXPECT_EQ(status, sim::emvco_status::kUnknown);
}

}  // namespace
