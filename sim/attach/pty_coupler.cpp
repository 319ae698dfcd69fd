/*
 * Serves a simulated coupler's serial line from one thread, which sleeps in ppoll() until the host
 * sends bytes, a queued reply falls due or the wake pipe is written. Host bytes go through the
 * engine, and the replies wait in a queue of timed entries until flush_due() writes them. Other
 * threads change the terminal by queuing a request, poking the pipe and waiting until it is
 * counted as done. The mutex covers the path, link, baud rate, received bytes and requests; the
 * descriptors and the reply queue go without it because the serving thread has them to itself
 * while it runs.
 */
#include "pty_coupler.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace sim {
namespace {

timespec to_timespec(Clock::duration d) {
    // An entry already overdue would give a negative time, which ppoll() rejects; zero makes it
    // return at once. 1.5 s becomes 1 s and 500000000 ns.
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

PtyCoupler::PtyCoupler(Handler& handler, PtyOptions options)
    : engine_(handler), link_(std::move(options.link)), baud_(options.baud) {
    // Both ends are non-blocking: the drain loop in serve() ends when the pipe is empty, and
    // poke() never waits on a full one.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    if (!open_terminal()) {
        close(wake_[0]);
        close(wake_[1]);
        throw std::runtime_error("no pseudo-terminal");
    }
    update_link();
    engine_.on_posted([this] { poke(); });
    thread_ = std::thread([this] { serve(); });
}

PtyCoupler::~PtyCoupler() {
    ask(Request::Stop);
    thread_.join();
    // The callback goes before the pipe closes, or a later post would make poke() write to a
    // closed descriptor.
    engine_.on_posted(nullptr);
    close_terminal();
    {
        std::lock_guard l(mutex_);
        drop_link_locked();
    }
    close(wake_[0]);
    close(wake_[1]);
}

std::string PtyCoupler::path() const {
    std::lock_guard l(mutex_);
    return path_;
}

Bytes PtyCoupler::received() const {
    std::lock_guard l(mutex_);
    return received_;
}

void PtyCoupler::clear_received() {
    std::lock_guard l(mutex_);
    received_.clear();
}

bool PtyCoupler::wait_received(std::size_t count, Millis timeout) const {
    std::unique_lock l(mutex_);
    return cv_.wait_for(l, timeout, [&] { return received_.size() >= count; });
}

void PtyCoupler::unplug() { ask(Request::Unplug); }
void PtyCoupler::replug() { ask(Request::Replug); }

bool PtyCoupler::plugged() const {
    std::lock_guard l(mutex_);
    return !path_.empty();
}

void PtyCoupler::set_baud(unsigned baud) {
    std::lock_guard l(mutex_);
    baud_ = baud;
}

void PtyCoupler::set_link(std::string link) {
    std::lock_guard l(mutex_);
    // The old link has to go first, since drop_link_locked() finds it through link_.
    drop_link_locked();
    link_ = std::move(link);
    make_link_locked();
}

bool PtyCoupler::linked() const {
    std::lock_guard l(mutex_);
    return !linked_to_.empty();
}

int PtyCoupler::link_error() const {
    std::lock_guard l(mutex_);
    return link_error_;
}

// Requests are carried out by the serving thread, which alone touches the
// pseudo-terminal's descriptors; the caller waits until it is done.
void PtyCoupler::ask(Request r) {
    std::unique_lock l(mutex_);
    requests_.push_back(r);
    // Requests are numbered in the order they are queued, so done_ reaching this number means that
    // this one has been carried out.
    unsigned long mine = ++asked_;
    poke();
    cv_.wait(l, [&] { return done_ >= mine; });
}

void PtyCoupler::poke() {
    char b = 1;
    ssize_t n = write(wake_[1], &b, 1);  // a full pipe already wakes the thread
    (void)n;
}

bool PtyCoupler::open_terminal() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) return false;
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return false;
    }
    // Holding the terminal side open keeps the master readable while no host
    // has the port open; raw mode so that no byte is echoed or edited.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        close(m);
        return false;
    }
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    master_ = m;
    slave_ = s;
    blocked_ = false;
    std::lock_guard l(mutex_);
    path_ = name;
    return true;
}

void PtyCoupler::close_terminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
    // Replies queued for this terminal must not come out on the next one.
    out_.clear();
    blocked_ = false;
    std::lock_guard l(mutex_);
    path_.clear();
}

void PtyCoupler::update_link() {
    std::lock_guard l(mutex_);
    drop_link_locked();
    make_link_locked();
}

void PtyCoupler::make_link_locked() {
    if (link_.empty() || path_.empty()) return;
    // symlink() never replaces: a file already there stays, and no link is made
    if (symlink(path_.c_str(), link_.c_str()) != 0) {
        link_error_ = errno;
        return;
    }
    link_error_ = 0;
    // Kept apart from path_, which close_terminal() empties before the link is checked and
    // removed.
    linked_to_ = path_;
}

void PtyCoupler::drop_link_locked() {
    if (linked_to_.empty()) return;
    char target[PATH_MAX];
    // readlink() adds no terminator and cuts silently, so a result that fills the buffer is not
    // compared.
    ssize_t n = readlink(link_.c_str(), target, sizeof target);
    // what is at the path now is still the link made here, else it is left alone
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof target && std::string(target, static_cast<std::size_t>(n)) == linked_to_)
        unlink(link_.c_str());
    linked_to_.clear();
}

Clock::duration PtyCoupler::byte_time() const {
    std::lock_guard l(mutex_);
    if (baud_ == 0) return Clock::duration::zero();
    // Ten bits in nanoseconds: 9600 baud gives 1041666 ns a byte.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud_));
}

void PtyCoupler::serve() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, 0, 0}};
        nfds_t n = 1;
        if (master_ >= 0) {
            // POLLOUT is asked for only after a write found the terminal full, because a writable
            // terminal would otherwise wake the loop without end.
            fds[1].events = POLLIN | (blocked_ ? POLLOUT : 0);
            n = 2;
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (!out_.empty() && !blocked_) {
            wait = to_timespec(out_.front().due - Clock::now());
            timeout = &wait;
        }
        if (ppoll(fds, n, timeout, nullptr) < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Drained before the requests are taken: a request queued in between leaves a new
            // byte, so its wake-up is not lost.
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            std::vector<Request> todo;
            {
                std::lock_guard l(mutex_);
                todo.swap(requests_);
            }
            bool stop = false;
            for (Request r : todo) {
                if (r == Request::Stop) stop = true;
                if (r == Request::Unplug || r == Request::Replug) close_terminal();
                if (r == Request::Replug) open_terminal();
                if (r != Request::Stop) update_link();
            }
            {
                std::lock_guard l(mutex_);
                done_ += todo.size();
            }
            cv_.notify_all();
            if (stop) return;
            if (master_ < 0) engine_.take_posted();  // nobody to hear it
            else schedule(engine_.take_posted(), Clock::now());
        }
        // A request may have closed or replaced the terminal since ppoll(); stale readiness then
        // costs at most a call that ends with EAGAIN.
        if (n == 2 && master_ >= 0) {
            if (fds[1].revents & POLLOUT) blocked_ = false;
            if (fds[1].revents & POLLIN) read_host();
        }
        if (master_ >= 0) flush_due();
    }
}

void PtyCoupler::read_host() {
    std::uint8_t buf[4096];
    for (;;) {
        ssize_t got = read(master_, buf, sizeof buf);
        if (got <= 0) return;  // EAGAIN: all read
        Clock::time_point now = Clock::now();
        std::span<const std::uint8_t> bytes(buf, static_cast<std::size_t>(got));
        {
            std::lock_guard l(mutex_);
            received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        cv_.notify_all();
        // On a real line the command's last byte arrives only after all of them have crossed it.
        Clock::duration per_byte = byte_time();
        // rx_free_ is when the line has carried the bytes so far. Eight bytes at 9600 baud push it
        // about 8.3 ms on, and a chunk that follows at once starts from there.
        rx_free_ = std::max(rx_free_, now) + per_byte * got;
        Clock::time_point base = per_byte == Clock::duration::zero() ? now : rx_free_;
        schedule(engine_.feed(bytes, base), base);
    }
}

void PtyCoupler::schedule(const std::vector<Write>& writes, Clock::time_point base) {
    Clock::duration per_byte = byte_time();
    Clock::time_point t = base;
    for (const Write& w : writes) {
        t += w.delay;
        // Entries stay ordered by due time, since serve() and flush_due() look only at the front
        // one.
        if (!out_.empty()) t = std::max(t, out_.back().due);
        if (per_byte == Clock::duration::zero()) {
            out_.push_back({t, w.bytes, w.unplug});
            continue;
        }
        for (std::uint8_t b : w.bytes) {
            // Each byte is due when it would have finished crossing, and tx_free_ carries over to
            // the next call, so two replies never share the line.
            t = std::max(t, tx_free_) + per_byte;
            tx_free_ = t;
            out_.push_back({t, {b}});
        }
        if (w.unplug) out_.push_back({t, {}, true});
    }
}

void PtyCoupler::flush_due() {
    Clock::time_point now = Clock::now();
    while (!blocked_ && !out_.empty() && out_.front().due <= now) {
        if (out_.front().unplug && out_.front().bytes.empty()) {
            // the reply's bytes are out: now the cable goes
            close_terminal();
            update_link();
            cv_.notify_all();
            return;
        }
        Bytes& b = out_.front().bytes;
        ssize_t put = write(master_, b.data(), b.size());
        if (put < 0) {
            if (errno == EAGAIN) blocked_ = true;
            else out_.pop_front();  // the line is gone; the bytes with it
            continue;
        }
        if (static_cast<std::size_t>(put) < b.size()) {
            // Only the unsent rest stays at the front, so the order holds when POLLOUT resumes it.
            b.erase(b.begin(), b.begin() + put);
            blocked_ = true;
            continue;
        }
        out_.pop_front();
    }
}

}  // namespace sim
