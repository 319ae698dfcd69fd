// Serial ports on POSIX: termios, raw 8N1, no flow control, waits in poll().
//
// Bytes that arrive are read in one go into the port's own buffer and handed
// out from there, so the few single-byte reads of a reply's header cost no
// system call each. The buffer holds the largest reply whole.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace tavcpl::platform {

bool set_custom_baud(int fd, uint32_t baud);  // baud_linux.cpp

struct SerialPort {
    int fd = -1;
    uint8_t pending[2048];
    size_t head = 0, tail = 0;

    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() {
        if (fd >= 0) ::close(fd);
    }
};

void SerialPortClose::operator()(SerialPort* port) const noexcept { std::unique_ptr<SerialPort> owned(port); }

namespace {

speed_t standard_speed(uint32_t baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    default: return 0;
    }
}

bool device_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

uint32_t elapsed_since(uint32_t start) { return tick_ms() - start; }

}  // namespace

SerialPortHandle serial_open(const char* name, uint32_t baud, bool /*overlapped*/, bool* busy) {
    if (busy) *busy = false;
    if (!name || !*name) return nullptr;
    int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (busy) *busy = errno == EBUSY;
        return nullptr;
    }
    // One process per coupler: two hosts writing frames to one port would
    // garble each other's frames and take each other's replies. The advisory
    // lock, held until the descriptor is closed (also by a process killed),
    // refuses every other open that asks for it, root's too. The terminal's
    // exclusive mode (TIOCEXCL) is not used: it outlives the descriptor while
    // anything else keeps the terminal open, and would then refuse every
    // later open but root's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (busy) *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return nullptr;
    }
    struct termios tio;
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = standard_speed(baud);
    if (speed) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 || (!speed && !set_custom_baud(fd, baud))) {
        ::close(fd);
        return nullptr;
    }
    auto port = std::make_unique<SerialPort>();
    port->fd = fd;
    return SerialPortHandle(port.release());
}

bool serial_write(SerialPort* port, const uint8_t* data, size_t count, bool slow) {
    if (!port) return false;
    const uint32_t start = tick_ms();
    size_t done = 0;
    while (done < count) {
        size_t chunk = slow ? 1 : count - done;
        ssize_t n = ::write(port->fd, data + done, chunk);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // the output queue is full: wait for room, within the write's 3000 ms
        uint32_t spent = elapsed_since(start);
        if (spent >= 3000) return false;
        struct pollfd p{port->fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(3000 - spent));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    }
    return true;
}

int serial_read(SerialPort* port, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    if (!port || count == 0) return 0;
    if (port->head == port->tail) {
        port->head = port->tail = 0;
        struct pollfd p{port->fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(wait_ms > 0x7FFFFFFF ? 0x7FFFFFFF : wait_ms));
        if (r < 0) return errno == EINTR ? 0 : kReadDeviceGone;
        if (r == 0) return 0;
        if (p.revents & POLLNVAL) return kReadDeviceGone;
        ssize_t n = ::read(port->fd, port->pending, sizeof port->pending);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
            return device_gone(errno) ? kReadDeviceGone : 0;
        }
        if (n == 0) return (p.revents & (POLLHUP | POLLERR)) ? kReadDeviceGone : 0;
        port->tail = static_cast<size_t>(n);
    }
    size_t n = port->tail - port->head;
    if (n > count) n = count;
    std::memcpy(buffer, port->pending + port->head, n);
    port->head += n;
    return static_cast<int>(n);
}

void serial_set_read_timeout(SerialPort*, uint32_t) {
    // reads already wait in poll() for the time the frame read allows
}

void serial_purge(SerialPort* port) {
    if (!port) return;
    port->head = port->tail = 0;
    ::tcflush(port->fd, TCIOFLUSH);
}

}  // namespace tavcpl::platform
