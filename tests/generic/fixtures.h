// Fixtures of the generic card functions' tests.
#pragma once

#include <string>

#include "simcoupler.h"
#include "testenv.h"

// A scripted coupler that can also send a frame nobody asked for, as a
// coupler does when a search it was given finds its card.
class PostingScript : public sim::ScriptedHandler {
public:
    void attach(sim::Outbox out) override { out_ = std::move(out); }
    void post(uint8_t cls, uint8_t cmd, const Bytes& data) {
        if (out_) out_(cls, cmd, sim::Answer::data(data));
    }

private:
    sim::Outbox out_;
};

class PostingTest : public SimCouplerTest {
protected:
    PostingTest() : SimCouplerTest(script) {}
    PostingScript script;
};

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
    // The text of the last stamped line, without stamp and result name.
    std::string last_line() const;
    // The result name of the last stamped line.
    std::string last_result() const;
};

// The reply frame a coupler in CRC mode sends for class, command and data:
// 01 LEN class command data 00 CRC, then extra bytes after it.
Bytes reply_frame(uint8_t cls, uint8_t cmd, const Bytes& data, const Bytes& extra = {});

// Bytes a then b.
Bytes cat(Bytes a, const Bytes& b);
// n bytes counting up from first.
Bytes counting(size_t n, uint8_t first = 0);

template <class Base>
std::string Traced<Base>::last_line() const {
    std::string text = this->log();
    size_t end = text.rfind("\r\n");
    if (end == std::string::npos) return "";
    size_t start = text.rfind("\r\n", end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 2;
    std::string line = text.substr(start, end - start);
    size_t close = line.find("] ");
    return close == std::string::npos ? line : line.substr(close + 2);
}

template <class Base>
std::string Traced<Base>::last_result() const {
    std::string text = this->log();
    size_t open = text.rfind('[');
    size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return text.substr(open + 1, close - open - 1);
}
