#include "secret.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "term.h"

namespace {

std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::optional<std::string> secret_line(FILE* in) {
    char buf[128] = {};
    const bool got = std::fgets(buf, sizeof buf, in) != nullptr;
    std::string line = got ? trimmed(buf) : std::string();
    std::memset(buf, 0, sizeof buf);
    if (!got) return std::nullopt;
    return line;
}

std::optional<std::string> read_secret(SecretSource source, const std::string& file, const char* prompt,
                                       std::string& problem, const char* noun, const char* fileLabel) {
    std::optional<std::string> line;
    if (source == SecretSource::File) {
        FILE* in = std::fopen(file.c_str(), "r");
        if (!in) {
            problem = std::string("cannot read ") + fileLabel + file;
            return std::nullopt;
        }
        line = secret_line(in);
        std::fclose(in);
    } else if (source == SecretSource::Stdin) {
        line = secret_line(stdin);
    } else if (source == SecretSource::Prompt) {
        line = prompt_without_echo(prompt);
    }
    if (!line) problem = std::string("no ") + noun + " was given";
    return line;
}
