// The world a test process runs in: a temporary folder holding the settings
// file, the INI file and the log, set up before the library's attach runs.
#pragma once

#include <string>

namespace testenv {

const std::string& dir();            // the process's temporary folder
std::string registry_file();         // $TAVCPL_REGISTRY
std::string ini_file();              // $TAVCPL_INI
std::string log_file();              // TAVCPL.LOG in $TAVCPL_LOG_DIR

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);  // "" when absent
bool file_exists(const std::string& path);
void remove_file(const std::string& path);

// Unloads and loads the library again (detach, then attach) so that new
// registry and INI contents are read as at a fresh load.
void reload();

// The same in a child process, which exits with the trace flag the load
// read: the flag, or -1 when the load did not end within limitMs (the child
// is then killed). What a load does to the files can be seen afterwards.
int reload_in_child(int limitMs);

// Sets the registry file and INI file (empty text: removes the file),
// clears the log and reloads.
void load_with(const std::string& registry, const std::string& ini = "");

}  // namespace testenv
