// What the NXP card tests share: byte helpers, and couplers with tracing on.
#pragma once

#include <string>

#include "simcoupler.h"
#include "testenv.h"

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes counting up from first.
inline Bytes counting(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Tracing on for the whole test; the coupler is opened after the reload.
template <class Base>
class Traced : public Base {
protected:
    void SetUp() override {
        testenv::load_with("DEBUG Log=1\n");
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        testenv::load_with("");
    }
    // The last stamped line without its stamp: "[result] text".
    std::string last_line() const {
        std::string text = this->log();
        size_t end = text.rfind("\r\n");
        if (end == std::string::npos) return "";
        size_t start = end == 0 ? std::string::npos : text.rfind("\r\n", end - 1);
        start = start == std::string::npos ? 0 : start + 2;
        std::string line = text.substr(start, end - start);
        size_t open = line.find(" [");
        return open == std::string::npos ? line : line.substr(open + 1);
    }
};
