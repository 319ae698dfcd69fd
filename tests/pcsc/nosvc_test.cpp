// Without a PC/SC service (the socket named is nobody's) the readers cannot
// be listed and a reader name cannot be opened.
#include <gtest/gtest.h>

#include "tavcpl.h"

TEST(NoPcscService, ListingFailsAndAReaderDoesNotOpen) {
    uint32_t count = 77;
    EXPECT_EQ(CPL_GetPCSCNumDevices(&count), RCPL_Fail);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(CPL_Open("TAV Sim Reader 00 00"), RCPL_OpenCOMError);
    EXPECT_EQ(CPL_Open("TAV-RFID HLX4ZZ CCID 00 00"), RCPL_OpenCOMError);
}
