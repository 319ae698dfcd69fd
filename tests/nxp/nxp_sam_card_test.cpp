// MIFARE Classic through the NXP SAM, MIFARE Plus SL3 and the DESFire SAM
// commands end to end, against the simulated coupler and its SAM.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "sim/cards/mifare_classic.h"
#include "sim/cards/mifare_plus.h"
#include "sim/cards/nxp_sam.h"

namespace {

namespace sst = sim::nxp_sam_status;
namespace mst = sim::mifare_status;
namespace pst = sim::mifare_plus_status;
using Classic = sim::MifareClassicCard;

struct SamCards : ModelTest {
    void SetUp() override {
        sam = sim::make_sample_nxp_sam();
        sim::install_nxp_sam(model, sam);
        sim::install_mifare_plus(model, sam);
        classic = &static_cast<Classic&>(model.add_card(sim::make_mifare_classic_card()));
        plus = &static_cast<sim::MifarePlusCard&>(model.add_card(sim::make_mifare_plus_card()));
        ModelTest::SetUp();
    }
    std::shared_ptr<sim::NxpSam> sam;
    Classic* classic = nullptr;
    sim::MifarePlusCard* plus = nullptr;
    uint8_t card = 0xEE, write = 0xEE, length = 0;
    uint16_t samStatus = 0xEEEE;
    uint8_t data[256] = {};
};

TEST_F(SamCards, MifareClassicWithTheSamsKeys) {
    classic->set_block(4, counting(16, 0x30));
    // entry 1 holds the transport keys, entry 5 nothing
    ASSERT_EQ(MIFARE_SAMNXP_Authenticate(5, 0, 0x0A, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kNoEntry);
    ASSERT_EQ(MIFARE_SAMNXP_Authenticate(1, 0, 0x0A, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, mst::kOk);
    EXPECT_EQ(samStatus, sst::kOk);
    ASSERT_EQ(MIFARE_SAMNXP_ReadBlock(4, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(Bytes(data, data + 16), counting(16, 0x30));
    const Bytes block = counting(16, 0x70);
    ASSERT_EQ(MIFARE_SAMNXP_WriteBlock(5, block.data(), &card, &samStatus, &write), RCPL_Ok);
    EXPECT_EQ(write, 0x0A);
    EXPECT_EQ(classic->block(5), block);

    // values: 100 less 30 in block 6, backed up to block 5
    classic->set_value(6, 100);
    const uint8_t thirty[4] = {30, 0, 0, 0};
    ASSERT_EQ(MIFARE_SAMNXP_Decrement(6, thirty, &card, &samStatus, &write), RCPL_Ok);
    EXPECT_EQ(card, mst::kOk);
    EXPECT_EQ(classic->value(6), 70);
    ASSERT_EQ(MIFARE_SAMNXP_BackUpValue(6, 5, &card, &samStatus, &write), RCPL_Ok);
    EXPECT_EQ(classic->value(5), 70);

    // once the SAM forgets the authentication the sector is closed
    ASSERT_EQ(MIFARE_SAMNXP_KillAuthentication(&samStatus), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kOk);
    ASSERT_EQ(MIFARE_SAMNXP_ReadBlock(4, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(card, mst::kNotAuthenticated);
}

TEST_F(SamCards, MifareClassicKeyChangeFromTheSam) {
    const sim::NxpSam::MifareKey a = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, b = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    sam->set_mifare_entry(7, a, b);
    ASSERT_EQ(MIFARE_SAMNXP_Authenticate(1, 0, 0x0A, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    ASSERT_EQ(MIFARE_SAMNXP_ChangeKey(7, 0, 0, Classic::kTransportAccess.data(), 7, 0, 0, &card, &samStatus, &write),
              RCPL_Ok);
    EXPECT_EQ(card, mst::kOk);
    EXPECT_EQ(write, 0x0A);
    // the old keys no longer open the sector; the new ones do
    ASSERT_EQ(MIFARE_SAMNXP_ReAuthenticate(1, 0, 0x0A, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, mst::kAuthFailed);
    ASSERT_EQ(MIFARE_SAMNXP_ReAuthenticate(7, 0, 0x0B, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, mst::kOk);
}

TEST_F(SamCards, MifarePlusReadsAndWritesTheOpenSector) {
    // entry 2 holds the card's fresh key; sector 1's key A is key block 4002
    ASSERT_EQ(MFP_SL3_ReadBlock(0x33, 4, 1, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(card, pst::kNoCard) << "no authentication yet: no card active";
    ASSERT_EQ(MFP_SL3_Authentication(2, 0, 0x4002, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, pst::kOk);
    EXPECT_EQ(samStatus, sst::kOk);
    const Bytes two = counting(32, 0x90);
    ASSERT_EQ(MFP_SL3_WriteBlock(0xA1, 4, 2, two.data(), &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, pst::kOk);
    ASSERT_EQ(MFP_SL3_ReadBlock(0x33, 4, 2, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(Bytes(data, data + 32), two);
    // sector 2 is not open
    ASSERT_EQ(MFP_SL3_ReadBlock(0x33, 8, 1, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(card, pst::kAuthError);
    ASSERT_EQ(MFP_SL3_ResetAuthentication(0, &card, &samStatus), RCPL_Ok);
    ASSERT_EQ(MFP_SL3_ReadBlock(0x33, 4, 1, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(card, pst::kAuthError);
}

TEST_F(SamCards, MifarePlusKeyChangeAndVirtualCard) {
    Bytes other(16, 0x42);
    sam->set_entry(9, {other, 1, 0xFF});
    ASSERT_EQ(MFP_SL3_Authentication(2, 0, 0x4003, 0, nullptr, &card, &samStatus), RCPL_Ok);
    ASSERT_EQ(MFP_SL3_ChangeKey(9, 1, 0x4003, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, pst::kOk);
    EXPECT_EQ(plus->key(0x4003), other);
    ASSERT_EQ(MFP_SL3_Authentication(2, 0, 0x4003, 0, nullptr, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(card, pst::kAuthError);
    EXPECT_EQ(samStatus, sst::kAuthFailed);

    const uint8_t input[16] = {};
    ASSERT_EQ(MFP_SL3_VirtualCardSupport(1, 2, 3, 4, input, &card, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(card, pst::kOk);
    EXPECT_EQ(Bytes(data, data + 7), plus->uid());
    ASSERT_EQ(MFP_SL3_DeselectVirtualCard(&card), RCPL_Ok);
    EXPECT_EQ(card, pst::kOk);
}

TEST_F(SamCards, DesfireSamEntriesAndSettings) {
    ASSERT_EQ(DESFIRE_SamGetVersion(&length, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kOk);
    EXPECT_EQ(length, 2 + 29);
    ASSERT_EQ(DESFIRE_SamGetKeyEntry(2, &length, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kOk);
    EXPECT_EQ(length, 12);
    ASSERT_EQ(DESFIRE_SamGetKeyEntry(40, &length, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kNoEntry);
    EXPECT_EQ(length, 2);
    ASSERT_EQ(DESFIRE_SamGetKucEntry(0, &length, &samStatus, data), RCPL_Ok);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(hexstring(Bytes(data, data + 4)), "E8 03 00 00") << "its limit, 1000";

    const uint8_t aid[3] = {0x01, 0x00, 0x00};
    ASSERT_EQ(DESFIRE_SamSelectApplication(aid, &samStatus), RCPL_Ok);
    EXPECT_EQ(sam->selected_application(), 1u);
    const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(DESFIRE_SamLoadInitVector(iv, &samStatus), RCPL_Ok);
    EXPECT_EQ(sam->init_vector(), Bytes(iv, iv + 8));

    // MIFARE crypto disabled: the SAM refuses the authentication
    ASSERT_EQ(DESFIRE_SamDisableCrypto(0x0001, &samStatus), RCPL_Ok);
    EXPECT_EQ(sam->disabled_crypto(), 0x0001);
    ASSERT_EQ(MIFARE_SAMNXP_Authenticate(1, 0, 0x0A, 4, 0, 0, &card, &samStatus), RCPL_Ok);
    EXPECT_EQ(samStatus, sst::kCryptoDisabled);
}

}  // namespace
