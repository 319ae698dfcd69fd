// A simulated coupler behind a pseudo-terminal: the host opens path() as its
// serial port. The coupler serves on a thread of its own, waiting in poll()
// and writing a reply as soon as the last byte of its command is in.
//
// The simulator keeps a descriptor of the terminal side open itself, so the
// host may close and reopen the port as often as it likes. unplug() closes
// the pseudo-terminal as a pulled USB cable would: the host's descriptor sees
// POLLHUP, its reads find the end of the file and its writes fail with EIO,
// and the path is gone. replug() brings up a new one, whose path may differ
// (path() tells; a link set with set_link() follows it and is absent while
// unplugged). Neither may be called from inside a handler.
//
// The link is the simulator's own only once it has made it: a file already
// at its path is left as it is and no link is made (linked() tells), and the
// link is taken away (on unplug, a new link or the end) only while it still
// points where the simulator pointed it.
//
// A pseudo-terminal ignores the baud rate; set_baud() makes the simulator
// take the time the bytes would need on a real line (10 bits a byte), both
// for the command coming in and for the reply going out.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../engine.h"

namespace sim {

struct PtyOptions {
    unsigned baud = 0;  // 0: no line time
    std::string link;   // a symbolic link kept pointing at the current path
};

class PtyCoupler {
public:
    explicit PtyCoupler(Handler& handler, PtyOptions options = {});
    ~PtyCoupler();
    PtyCoupler(const PtyCoupler&) = delete;
    PtyCoupler& operator=(const PtyCoupler&) = delete;

    std::string path() const;  // empty while unplugged
    Engine& engine() { return engine_; }

    Bytes received() const;  // every byte the host sent since the start or clear_received()
    void clear_received();
    // Waits until at least `count` bytes have been received in all.
    bool wait_received(std::size_t count, Millis timeout) const;

    void unplug();
    void replug();
    bool plugged() const;

    void set_baud(unsigned baud);
    void set_link(std::string link);  // empty: no link
    bool linked() const;              // the link is there, made by the simulator
    int link_error() const;           // why the last link asked for was not made (errno), else 0

private:
    enum class Request { Unplug, Replug, Stop };
    struct Pending {
        Clock::time_point due;
        Bytes bytes;
        bool unplug = false;  // then the terminal closes, as unplug() does
    };

    void serve();
    void ask(Request r);
    void poke();
    bool open_terminal();
    void close_terminal();
    void update_link();
    void make_link_locked();
    void drop_link_locked();
    void read_host();
    void schedule(const std::vector<Write>& writes, Clock::time_point base);
    void flush_due();
    Clock::duration byte_time() const;

    Engine engine_;
    int wake_[2] = {-1, -1};
    int master_ = -1;
    int slave_ = -1;
    bool blocked_ = false;        // the host's side is full: wait for POLLOUT
    std::deque<Pending> out_;     // serve thread only
    Clock::time_point rx_free_{}, tx_free_{};

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::string path_;
    std::string link_;
    std::string linked_to_;  // where the link made points; empty: none made
    int link_error_ = 0;
    unsigned baud_ = 0;
    Bytes received_;
    std::vector<Request> requests_;
    unsigned long asked_ = 0, done_ = 0;
    std::thread thread_;
};

}  // namespace sim
