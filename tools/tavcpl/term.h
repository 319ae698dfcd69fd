// The terminal a secret is asked on: the prompt written to it, the answer
// read from it with echo off, and echo back on by whatever ends the prompt
// (the answer, end of input, Ctrl-C). term_posix.cpp (the controlling
// terminal, termios) and term_win32.cpp (the console) hold the two forms.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The answer, or nullopt without a terminal or an answer.
std::optional<std::string> prompt_without_echo(const char* prompt);

// The first line of in, without its line end and trailing spaces; the
// buffer it passed through wiped (secret.cpp).
std::optional<std::string> secret_line(FILE* in);
