// The settings store and the INI file on Windows: the registry key of the
// library under HKEY_LOCAL_MACHINE, and the profile API.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

constexpr const char* kSetupKey = "SOFTWARE\\TAV\\TAVCPL.DLL\\SETUP";

// Closes the key on every way out.
struct Key {
    HKEY handle = nullptr;
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
};

bool open_for_reading(Key& key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_READ, &key.handle) == ERROR_SUCCESS;
}

// Write access as before; reading too, to tell an unchanged value.
bool open_for_writing(Key& key) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE | KEY_QUERY_VALUE, nullptr, &key.handle, nullptr) == ERROR_SUCCESS;
}

// The value holds exactly this type and these bytes.
bool holds(const Key& key, const char* name, DWORD type, const void* data, DWORD size) {
    DWORD storedType = 0;
    DWORD storedSize = 0;
    if (RegQueryValueExA(key.handle, name, nullptr, &storedType, nullptr, &storedSize) != ERROR_SUCCESS) return false;
    if (storedType != type || storedSize != size) return false;
    std::vector<uint8_t> stored(size ? size : 1);
    if (RegQueryValueExA(key.handle, name, nullptr, &storedType, stored.data(), &storedSize) != ERROR_SUCCESS)
        return false;
    return storedType == type && storedSize == size && std::memcmp(stored.data(), data, size) == 0;
}

// A value that already holds what would be written is not written again.
bool write_value(const char* name, DWORD type, const void* data, DWORD size) {
    Key key;
    if (!open_for_writing(key)) return false;
    if (holds(key, name, type, data, size)) return true;
    return RegSetValueExA(key.handle, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

bool settings_key_exists() {
    Key key;
    return open_for_reading(key);
}

bool settings_read(const char* name, std::vector<uint8_t>& value) {
    Key key;
    if (!open_for_reading(key)) return false;
    // the value may grow between the size query and the read: ask again
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExA(key.handle, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
        value.assign(size, 0);
        LONG r = RegQueryValueExA(key.handle, name, nullptr, nullptr, value.data(), &size);
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) return false;
        value.resize(size);
        return true;
    }
    return false;
}

bool settings_write_dword(const char* name, uint32_t value) {
    DWORD v = value;
    return write_value(name, REG_DWORD, &v, sizeof v);
}

bool settings_write_text(const char* name, const char* value) {
    const char* text = value ? value : "";
    return write_value(name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

int ini_read_int(const std::string& path, const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, path.c_str()));
}

}  // namespace tavcpl::platform
