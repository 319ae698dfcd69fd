#include "secret.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<std::string> line_from(FILE* in) {
    char buf[128] = {};
    const bool got = std::fgets(buf, sizeof buf, in) != nullptr;
    std::string line = got ? trimmed(buf) : std::string();
    std::memset(buf, 0, sizeof buf);
    if (!got) return std::nullopt;
    return line;
}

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

std::optional<std::string> prompted(const char* prompt) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return std::nullopt;
    std::fputs(prompt, tty);
    std::fflush(tty);
    std::optional<std::string> line;
    {
        EchoOff quiet(fileno(tty));
        line = line_from(tty);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    return line;
}

}  // namespace

std::optional<std::string> read_secret(SecretSource source, const std::string& file, const char* prompt,
                                       std::string& problem, const char* noun, const char* fileLabel) {
    std::optional<std::string> line;
    if (source == SecretSource::File) {
        FILE* in = std::fopen(file.c_str(), "r");
        if (!in) {
            problem = std::string("cannot read ") + fileLabel + file;
            return std::nullopt;
        }
        line = line_from(in);
        std::fclose(in);
    } else if (source == SecretSource::Stdin) {
        line = line_from(stdin);
    } else if (source == SecretSource::Prompt) {
        line = prompted(prompt);
    }
    if (!line) problem = std::string("no ") + noun + " was given";
    return line;
}
