#include "secret.h"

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

std::optional<std::string> prompted(const char* prompt) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return std::nullopt;
    std::fputs(prompt, tty);
    std::fflush(tty);
    termios saved{}, quiet{};
    const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (isTerminal) {
        quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = line_from(tty);
    if (isTerminal) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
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
