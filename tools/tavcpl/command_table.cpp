#include "command_table.h"

#include <cstdlib>
#include <cstring>

namespace wire {

namespace {
const CommandRow kRows[] = {
#include "command_table.inc"
};
}  // namespace

std::span<const CommandRow> command_table() { return kRows; }

std::vector<Field> parse_fields(const char* fields) {
    std::vector<Field> out;
    const char* p = fields;
    while (p && *p) {
        const char* end = std::strchr(p, ',');
        std::string word = end ? std::string(p, end) : std::string(p);
        p = end ? end + 1 : nullptr;
        if (word.empty()) continue;
        Field f;
        if (word[0] == '!') {
            f.secret = true;
            word.erase(0, 1);
        }
        if (size_t eq = word.find('='); eq != std::string::npos) {
            f.fixed = static_cast<int>(std::strtol(word.c_str() + eq + 1, nullptr, 16));
            word.resize(eq);
        } else if (size_t colon = word.find(':'); colon != std::string::npos) {
            const std::string size = word.substr(colon + 1);
            f.size = size == "*" ? 0 : std::strtoul(size.c_str(), nullptr, 10);
            word.resize(colon);
        }
        f.name = word;
        out.push_back(f);
    }
    return out;
}

std::vector<const CommandRow*> rows_of(int cls, int cmd) {
    std::vector<const CommandRow*> out;
    for (const CommandRow& r : kRows)
        if (r.cls == cls && r.cmd == cmd) out.push_back(&r);
    return out;
}

namespace {
// Whether the fixed bytes of the layout are the payload's; fixedSize: the
// layout's size when it has no field of the rest's length.
bool fits(const std::vector<Field>& fields, const std::vector<int>& payload, size_t& fixedSize, bool& open) {
    const size_t n = payload.size();
    size_t at = 0;
    open = false;
    for (const Field& f : fields) {
        if (f.size == 0) {
            open = true;
            break;
        }
        if (f.fixed >= 0 && (at >= n || payload[at] != f.fixed)) return false;
        at += f.size;
    }
    fixedSize = at;
    return true;
}
}  // namespace

const CommandRow* best_row(const std::vector<const CommandRow*>& rows, const std::vector<int>& payload) {
    const size_t n = payload.size();
    const CommandRow* matching = nullptr;
    for (const CommandRow* r : rows) {
        size_t size = 0;
        bool open = false;
        if (!fits(parse_fields(r->fields), payload, size, open)) continue;
        if ((open && n >= size) || size == n) return r;
        if (!matching) matching = r;
    }
    if (matching) return matching;
    return rows.empty() ? nullptr : rows.front();
}

}  // namespace wire
