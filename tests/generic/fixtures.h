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
    void post(uint8_t cls, uint8_t cmd, const Bytes& data) { post(cls, cmd, sim::Answer::data(data)); }
    void post(uint8_t cls, uint8_t cmd, sim::Answer answer) {
        if (out_) out_(cls, cmd, std::move(answer));
    }

private:
    sim::Outbox out_;
};

class PostingTest : public SimCouplerTest {
protected:
    PostingTest() : SimCouplerTest(script) {}
    PostingScript script;
};
