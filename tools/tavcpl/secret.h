// Secrets (keys) never come from the command line, where ps and the shell's
// history would keep them: from the terminal without echo, from standard
// input, or from the first line of a file.
#pragma once

#include <optional>
#include <string>

enum class SecretSource { None, Prompt, Stdin, File };

// The secret's line, or nullopt with problem saying why: "cannot read "
// with fileLabel and the file's name, or "no " noun " was given".
std::optional<std::string> read_secret(SecretSource source, const std::string& file, const char* prompt,
                                       std::string& problem, const char* noun = "key", const char* fileLabel = "");
