// The settings store and the INI file on POSIX.
//
// The store stands in for the registry key of the Windows library: a text
// file of Name=Value lines ("DEBUG Log=1", "PORT=/dev/ttyACM0"). A missing
// file is a missing key, a missing line a missing value. A value made of
// decimal digits reads as a DWORD, anything else as text.
//
// Both files are read only when they are regular files of a settings file's
// size: a FIFO, a device or a huge file in their place never holds up a load,
// and is never rewritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/lifetime.h"
#include "platform/platform.h"
#include "platform/posix/locations.h"

namespace tavcpl::platform {

namespace {

constinit Lasting<Locations> g_locations;

Locations& stored_locations() { return g_locations.get(); }

// Read with secure_getenv: a program running setuid or setgid takes the
// built-in places, whatever its caller's environment names.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = ::secure_getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A settings file holds a few lines; anything larger is no settings file.
constexpr off_t kSettingsFileMax = 64 * 1024;

enum class FileRead {
    Read,     // the text is the file's
    Missing,  // no file at the path
    Refused,  // not a regular file, too large, or unreadable: left alone
};

// The file's bytes, as they are. The path is looked at before it is opened,
// and the open does not wait, so that a FIFO or a device is neither opened
// for long nor read; what was opened must still be a regular file.
FileRead read_text(const std::string& path, std::string& text) {
    text.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileRead::Missing : FileRead::Refused;
    if (!S_ISREG(st.st_mode) || st.st_size > kSettingsFileMax) return FileRead::Refused;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Refused;
    FileRead result = FileRead::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kSettingsFileMax) result = FileRead::Refused;
    char buf[4096];
    while (result == FileRead::Read) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = FileRead::Refused;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // a file that grows while it is read stops at the limit all the same
        if (text.size() > static_cast<size_t>(kSettingsFileMax)) result = FileRead::Refused;
    }
    ::close(fd);
    if (result != FileRead::Read) text.clear();
    return result;
}

// Lines without their line ends, "\r\n" or "\n"; a last line may lack one.
void split_lines(const std::string& text, std::vector<std::string>& lines) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    if (read_text(path, text) != FileRead::Read) return false;
    split_lines(text, lines);
    return true;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The name of a Name=Value line, or "" for comments and other lines.
std::string line_name(const std::string& line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') return "";
    size_t eq = line.find('=');
    return eq == std::string::npos ? "" : trim(line.substr(0, eq));
}

bool find_value(const std::string& name, std::string& value) {
    std::vector<std::string> lines;
    if (!read_lines(locations().registry, lines)) return false;
    for (const std::string& line : lines) {
        if (line_name(line) == name) {
            value = trim(line.substr(line.find('=') + 1));
            return true;
        }
    }
    return false;
}

bool make_directories(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!make_directories(directory_of(dir))) return false;
    return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// A file in dir can be put in place of another: what writing takes.
bool can_replace_in(const std::string& dir) {
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Where the store's file really is: a symlink is followed to its target,
// which is replaced in its own folder, so the link stays a link. False for a
// link that leads nowhere.
bool store_target(const std::string& path, std::string& target) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return true;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
    return true;
}

// Replaces the whole file in one rename, so a crash never leaves half of it.
// A file that already reads as it would be written is left as it is (no
// write, no sync): only whether it could be written is told. The new file
// keeps the mode (and, for root, the owner) of the one it replaces; a file
// made where there was none is readable by its owner alone. A file that
// could not be read as a settings file is never replaced.
bool write_value(const std::string& name, const std::string& value) {
    std::string path;
    if (!store_target(locations().registry, path)) return false;
    std::string current;
    const FileRead read = read_text(path, current);
    if (read == FileRead::Refused) return false;
    const bool present = read == FileRead::Read;
    std::vector<std::string> lines;
    split_lines(current, lines);
    bool replaced = false;
    for (std::string& line : lines) {
        if (line_name(line) == name) {
            line = name + "=" + value;
            replaced = true;
        }
    }
    if (!replaced) lines.push_back(name + "=" + value);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (present && text == current) return can_replace_in(directory_of(path));

    struct stat old {};
    const bool replacing = present && ::stat(path.c_str(), &old) == 0;
    if (!make_directories(directory_of(path))) return false;
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, replacing ? (old.st_mode & 07777) : 0600) == 0;
    if (ok && replacing && ::geteuid() == 0) ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    size_t off = 0;
    while (ok && off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else off += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

bool is_decimal(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return std::strtoull(s.c_str(), nullptr, 10) <= 0xFFFFFFFFull;
}

bool same_text_nocase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const Locations& locations() { return stored_locations(); }

void unload_locations() {
    close_log();
    g_locations.destroy();
}

void load_locations() {
    // a log held open belongs to the locations read before
    close_log();
    Locations& l = stored_locations();
    l.registry = env_or("TAVCPL_REGISTRY", "/etc/tavcpl/setup");
    std::string exe = executable_path();
    l.ini = env_or("TAVCPL_INI", directory_of(exe) + "/TavCpl.ini");
    l.logDir = env_or("TAVCPL_LOG_DIR", "/var/log");
    l.log = l.logDir + "/TAVCPL.LOG";
}

// ------------------------------------------------------ settings store

bool settings_key_exists() {
    struct stat st;
    return ::stat(locations().registry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool settings_read(const char* name, std::vector<uint8_t>& value) {
    std::string text;
    if (!find_value(name, text)) return false;
    value.clear();
    if (is_decimal(text)) {
        uint32_t v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
        for (int i = 0; i < 4; ++i) value.push_back(static_cast<uint8_t>(v >> (8 * i)));
    } else {
        value.assign(text.begin(), text.end());
        value.push_back(0);
    }
    return true;
}

bool settings_write_dword(const char* name, uint32_t value) { return write_value(name, std::to_string(value)); }

bool settings_write_text(const char* name, const char* value) {
    // one value per line: a line break would forge another value
    std::string text = value ? value : "";
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return write_value(name, text);
}

// ------------------------------------------------------------ INI file

std::string ini_path() { return locations().ini; }

int ini_read_int(const std::string& path, const char* section, const char* key, int fallback) {
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) return fallback;
    bool inSection = false;
    for (const std::string& raw : lines) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            inSection = close != std::string::npos && same_text_nocase(trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || !same_text_nocase(trim(line.substr(0, eq)), key)) continue;
        // leading digits, with an optional sign; a value without digits is 0
        std::string v = trim(line.substr(eq + 1));
        size_t i = 0;
        bool negative = false;
        if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
        long long n = 0;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && n < 0x100000000ll)
            n = n * 10 + (v[i++] - '0');
        return static_cast<int>(static_cast<uint32_t>(negative ? -n : n));
    }
    return fallback;
}

}  // namespace tavcpl::platform
