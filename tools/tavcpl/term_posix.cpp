// The prompt on the controlling terminal (/dev/tty), echo off through termios.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "term.h"

namespace {

// The terminal's settings while echo is off, put back by whatever ends the
// prompt: the answer, end of input, or a signal (Ctrl-C, Ctrl-\, a hang-up,
// kill), after which the signal does what it would have done.
int g_echoTerminal = -1;
termios g_echoSaved{};
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
struct sigaction g_previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];

void restore_echo_and_end(int signal) {
    if (g_echoTerminal >= 0) tcsetattr(g_echoTerminal, TCSAFLUSH, &g_echoSaved);
    for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
        if (kEndingSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
    raise(signal);
}

// Echo off on the terminal for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) {
        if (tcgetattr(fd, &g_echoSaved) != 0) return;
        g_echoTerminal = fd;
        struct sigaction restore {};
        restore.sa_handler = restore_echo_and_end;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
            sigaction(kEndingSignals[i], &restore, &g_previous[i]);
        termios quiet = g_echoSaved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (g_echoTerminal < 0) return;
        tcsetattr(g_echoTerminal, TCSAFLUSH, &g_echoSaved);
        g_echoTerminal = -1;
        for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
            sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

std::optional<std::string> prompt_without_echo(const char* prompt) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return std::nullopt;
    std::fputs(prompt, tty);
    std::fflush(tty);
    std::optional<std::string> line;
    {
        EchoOff quiet(fileno(tty));
        line = secret_line(tty);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    return line;
}
