// The outputs of a table's calls, every byte of them set to a marker before
// each case, so that a test tells a field the call left alone from one it
// wrote, and catches a copy that runs past its field.
//
//   struct MifareFields { uint8_t status, type; uint8_t serial[4]; uint8_t data[256]; };
//   Marked<MifareFields> out;
//   out.mark();
//   EXPECT_EQ(MIFARE_Detect(&out.status, &out.type, out.serial), RCPL_DataWrong);
//   EXPECT_TRUE(out.untouched());
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// 0xEE: no field of the replies the tables script reads as it
inline constexpr uint8_t kMarker = 0xEE;

template <class Fields>
struct Marked : Fields {
    static_assert(std::is_trivially_copyable_v<Fields>, "outputs are plain bytes");

    void mark() { std::memset(fields(), kMarker, sizeof(Fields)); }
    bool untouched() const {
        Marked fresh;
        fresh.mark();
        return std::memcmp(fresh.fields(), fields(), sizeof(Fields)) == 0;
    }

private:
    Fields* fields() { return this; }
    const Fields* fields() const { return this; }
};
