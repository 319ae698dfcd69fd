// MIFARE Classic end to end: the library's commands through the pseudo-
// terminal to the simulated coupler, its key store and a virtual card.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "sim/cards/mifare_classic.h"

namespace {

namespace st = sim::mifare_status;
using Card = sim::MifareClassicCard;

// Runs the library's MIFARE Classic calls against a virtual card whose blocks, keys and values a
// test can set and inspect directly, so that a result is compared with what the card really holds.
// The fixture puts the card into the model before the base set-up runs. A test then loads a key
// into a coupler slot, opens a sector through that slot and works on the sector's blocks; the
// sector commands name key type and slot themselves, so the loaded key is enough for them. The
// return code tells whether the exchange worked, while the separate status byte holds the verdict
// of card or coupler.
constexpr uint8_t kKeyA = 0x0A, kKeyB = 0x0B;
// The new virtual card accepts this key as key A and as key B, so sectors open with it unless a
// test sets another trailer.
const uint8_t kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kWrong[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Amounts go in as four bytes, least significant first: {25, 0, 0, 0} adds 25.
const uint8_t kAmount25[4] = {25, 0, 0, 0};
const uint8_t kAmount30[4] = {30, 0, 0, 0};

struct MifareCard : ModelTest {
    void SetUp() override {
        sim::install_mifare_classic(model);
        // The static_cast is unchecked: it holds because the factory on the same line makes a
        // Card. The pointer only borrows the card that add_card() refers to.
        card = &static_cast<Card&>(model.add_card(sim::make_mifare_classic_card()));
        ModelTest::SetUp();
    }
    // Loads a key into a slot of the coupler's store.
    void load(uint8_t slot, const uint8_t* key) {
        // A failed ASSERT leaves this helper alone, not the test that called it.
        ASSERT_EQ(MIFARE_LoadReaderKeyIndex(slot, key, &status), RCPL_Ok);
        ASSERT_EQ(status, st::kOk);
    }
    // Returns the status instead of asserting on it, so that tests can expect refusals too. EXPECT
    // is needed because ASSERT works only in functions returning void. The card's type and serial
    // number stay behind in the members.
    uint8_t authenticate(uint8_t sector, uint8_t keyType, uint8_t slot) {
        EXPECT_EQ(MIFARE_Authenticate(sector, keyType, slot, &type, serial, &status), RCPL_Ok);
        return status;
    }

    Card* card = nullptr;
    // 0xEE marks an output that a call left alone.
    uint8_t status = 0xEE, type = 0xEE;
    uint8_t serial[4] = {};
    uint8_t data[256] = {};
};

TEST_F(MifareCard, DetectReportsTheCard) {
    ASSERT_EQ(MIFARE_Detect(&status, &type, serial), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(type, 0x08);
    EXPECT_EQ(hexstring(Bytes(serial, serial + 4)), "C1 4D 1F 2A");
}

TEST_F(MifareCard, RightKeyOpensTheSectorForReading) {
    // Block 4 is the first of sector 1, as small sectors have four blocks. The card is filled
    // directly, so the read is checked without relying on a write command.
    card->set_block(4, counting(16, 0x30));
    load(1, kTransport);
    EXPECT_EQ(authenticate(1, kKeyA, 1), st::kOk);
    EXPECT_EQ(type, 0x08);
    ASSERT_EQ(MIFARE_ReadBlock(4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(Bytes(data, data + 16), counting(16, 0x30));
}

TEST_F(MifareCard, WrongKeyFailsWithTheCardStatus) {
    // Loading succeeds even for a key that does not fit: the coupler stores it, and the mismatch
    // shows at authentication.
    load(2, kWrong);
    EXPECT_EQ(authenticate(1, kKeyA, 2), st::kAuthFailed);
    // the sector stays closed
    ASSERT_EQ(MIFARE_ReadBlock(4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kNotAuthenticated);
    // the same for the sector commands that authenticate themselves
    ASSERT_EQ(MIFARE_ReadSectorData(kKeyB, 1, 2, &status, &type, serial, data), RCPL_Ok);
    EXPECT_EQ(status, st::kAuthFailed);
}

// Nothing here loads slot 9. The refusal arrives as a status, so the call itself still returns
// RCPL_Ok.
TEST_F(MifareCard, AnEmptyKeySlotIsTheCouplersRefusal) { EXPECT_EQ(authenticate(1, kKeyA, 9), st::kNoKey); }

// The last slot travels without its index and last byte first: slot 31 and
// 0xFF name the same key.
TEST_F(MifareCard, LastSlotKeyIsReachedAsThirtyOneAndFF) {
    const uint8_t key[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // Six different bytes make a wrong byte order show up, which the transport key of equal bytes
    // would hide.
    card->set_trailer(2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, Card::kTransportAccess, Card::kTransportKey);
    load(0xFF, key);
    EXPECT_EQ(authenticate(2, kKeyA, 31), st::kOk);
    EXPECT_EQ(authenticate(2, kKeyA, 0xFF), st::kOk);
}

TEST_F(MifareCard, ValueBlockIsIncrementedDecrementedAndReadBack) {
    card->set_value(5, 100);
    load(0, kTransport);
    ASSERT_EQ(authenticate(1, kKeyB, 0), st::kOk);

    uint32_t result = 0;
    // Starting from 100, adding 25 gives 125, and taking off 30 then gives 95.
    ASSERT_EQ(MIFARE_IncrementValue(5, kAmount25, &result, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(result, 125u);
    ASSERT_EQ(MIFARE_DecrementValue(5, kAmount30, &result, &status), RCPL_Ok);
    EXPECT_EQ(result, 95u);

    // value 95, its complement, 95, and the address 5 four times
    ASSERT_EQ(MIFARE_ReadBlock(5, data, &status), RCPL_Ok);
    // 95 is 0x5F; its complement 0xFFFFFFA0 is stored least significant byte first as A0 FF FF FF,
    // and FA is the complement of 05.
    EXPECT_EQ(hexstring(Bytes(data, data + 16)), "5F 00 00 00 A0 FF FF FF 5F 00 00 00 05 FA 05 FA");
    EXPECT_EQ(card->value(5), 95);

    // Source and target both lie in sector 1, which is still open.
    ASSERT_EQ(MIFARE_BackUpRestoreValue(5, 6, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(card->value(6), 95);
}

TEST_F(MifareCard, ValueOperationsNeedAValueBlock) {
    load(0, kTransport);
    ASSERT_EQ(authenticate(1, kKeyA, 0), st::kOk);
    uint32_t result = 0xEEEEEEEE;
    // Block 4 lies in the open sector but was never given the value layout, so the refusal
    // concerns the format and not the access.
    ASSERT_EQ(MIFARE_IncrementValue(4, kAmount25, &result, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kNotValueBlock);
    EXPECT_EQ(result, 0xEEEEEEEEu) << "a status-only reply carries no value: the output stays as it was";
}

TEST_F(MifareCard, SectorDataIsWrittenAndReadWhole) {
    load(0, kTransport);
    Bytes written = counting(48, 0x61);
    // Type 0x08 makes the library send 48 bytes, three blocks without the trailer.
    ASSERT_EQ(MIFARE_WriteSectorData(kKeyA, 3, 0, written.data(), 0x08, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    // Sector 3 starts at block 12, so block 13 holds bytes 16 to 31 of the data: 0x61 + 16 = 0x71.
    EXPECT_EQ(card->block(13), counting(16, 0x71));

    ASSERT_EQ(MIFARE_ReadSectorData(kKeyA, 3, 0, &status, &type, serial, data), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(Bytes(data, data + 48), written);
}

TEST_F(MifareCard, ReadSectorShowsTheTrailerWithKeyAHidden) {
    load(0, kTransport);
    ASSERT_EQ(MIFARE_ReadSector(0, kKeyA, 0, &type, serial, data, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "C1 4D 1F 2A");  // the manufacturer block
    // Offset 48 is the trailer, block 3: key A reads as zeros, then come the access bytes and key
    // B in the clear.
    EXPECT_EQ(hexstring(Bytes(data + 48, data + 64)), "00 00 00 00 00 00 FF 07 80 69 FF FF FF FF FF FF");
}

TEST_F(MifareCard, ChangedKeysReplaceTheOldOnes) {
    const uint8_t newA[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    const uint8_t newB[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    load(0, kTransport);
    load(1, newB);
    ASSERT_EQ(MIFARE_ChangeKey(kKeyA, 2, 0, kKeyB, newA, Card::kKeyBAccess.data(), newB, &type, serial, &status),
              RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    // Slot 0 still holds the old key: changing the card's keys does not touch the coupler's store.
    EXPECT_EQ(authenticate(2, kKeyA, 0), st::kAuthFailed);
    EXPECT_EQ(authenticate(2, kKeyB, 1), st::kOk);
    // with key B alone writing the trailer, key A may no longer change the keys
    load(2, newA);
    // Slot 2 now holds the valid key A, so the refusal comes from the access bytes and not from a
    // failed authentication.
    ASSERT_EQ(MIFARE_ChangeKey(kKeyA, 2, 2, kKeyB, newA, Card::kTransportAccess.data(), newB, &type, serial, &status),
              RCPL_Ok);
    EXPECT_EQ(status, st::kAccessDenied);
}

TEST_F(MifareCard, BlocksOfTwoSectorsNeedBothOpen) {
    load(0, kTransport);
    ASSERT_EQ(authenticate(1, kKeyA, 0), st::kOk);
    ASSERT_EQ(MIFARE_ReadMultipleBlock(4, 3, &status, data), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    // Blocks 6, 7 and 8 run into sector 2, which was not opened; blocks 4 to 6 above stay within
    // sector 1.
    ASSERT_EQ(MIFARE_ReadMultipleBlock(6, 3, &status, data), RCPL_Ok);
    EXPECT_EQ(status, st::kNotAuthenticated);
}

TEST_F(MifareCard, WrittenBlockIsEchoed) {
    load(0, kTransport);
    ASSERT_EQ(authenticate(1, kKeyA, 0), st::kOk);
    Bytes block = counting(16, 0xC0);
    uint8_t echoed[16] = {};
    ASSERT_EQ(MIFARE_WriteBlock(6, block.data(), echoed, &status), RCPL_Ok);
    EXPECT_EQ(Bytes(echoed, echoed + 16), block);
    ASSERT_EQ(MIFARE_SimpleWriteBlock(4, block.data(), &status), RCPL_Ok);
    EXPECT_EQ(card->block(4), block);
}

TEST_F(MifareCard, HaltClosesTheSector) {
    load(0, kTransport);
    ASSERT_EQ(authenticate(1, kKeyA, 0), st::kOk);
    ASSERT_EQ(MIFARE_Halt(), RCPL_Ok);
    ASSERT_EQ(MIFARE_ReadBlock(4, data, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kNoCard);
    // The serial number was filled in by authenticate() before the halt; selecting by it reaches
    // the card again.
    ASSERT_EQ(MIFARE_Select(serial, 4, &status, data), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "C1 4D 1F 2A");
}

TEST_F(MifareCard, NoCardInTheField) {
    model.clear_field();
    type = 0xEE;
    ASSERT_EQ(MIFARE_Detect(&status, &type, serial), RCPL_Ok);
    EXPECT_EQ(status, st::kNoCard);
    EXPECT_EQ(type, 0xEE) << "the reply carries no type: the output stays as it was";
}

// A 4K card answers type 0x18: its 16-block sectors hold 240 data bytes.
struct Mifare4KCard : ModelTest {
    void SetUp() override {
        sim::install_mifare_classic(model);
        card = &static_cast<Card&>(model.add_card(sim::make_mifare_classic_card(Card::Size::Classic4K)));
        ModelTest::SetUp();
    }
    Card* card = nullptr;
};

TEST_F(Mifare4KCard, LargeSectorDataIsTwoHundredFortyBytes) {
    uint8_t status = 0xEE, type = 0xEE, serial[4], data[240];
    ASSERT_EQ(MIFARE_LoadReaderKeyIndex(0, kTransport, &status), RCPL_Ok);
    Bytes written = counting(240, 0x01);
    // Sector 39 is the last one: 32 sectors of four blocks fill blocks 0 to 127, and sectors of 16
    // blocks follow, so it starts at 128 + 7 * 16 = 240.
    ASSERT_EQ(MIFARE_WriteSectorData(kKeyA, 39, 0, written.data(), 0x18, &status), RCPL_Ok);
    EXPECT_EQ(status, st::kOk);
    // Block 254 is the last before the trailer, at offset 14 * 16 = 224 of the data: 0x01 + 224 =
    // 0xE1.
    EXPECT_EQ(card->block(254), counting(16, 0xE1));
    ASSERT_EQ(MIFARE_ReadSectorData(kKeyA, 39, 0, &status, &type, serial, data), RCPL_Ok);
    EXPECT_EQ(type, 0x18);
    EXPECT_EQ(Bytes(data, data + 240), written);
}

}  // namespace
