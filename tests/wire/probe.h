// Calls an export with every integer argument set to one value and every
// buffer a large block of that value, on a line that records what the
// library writes and never answers. What an export sends first tells its
// class and command, whatever its arguments mean.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace probe {

// Larger than any buffer an export reads or writes with small counts.
constexpr size_t kBlock = 1 << 17;

template <class T>
T argument(uint8_t v, std::vector<std::vector<uint8_t>>& blocks) {
    if constexpr (std::is_pointer_v<T>) {
        using E = std::remove_pointer_t<T>;
        if constexpr (std::is_same_v<E, const char>) {
            return "";  // names and texts given: empty
        } else {
            blocks.emplace_back(kBlock, v);
            return reinterpret_cast<T>(blocks.back().data());
        }
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<T>(v);
    } else {
        T t;
        std::memset(&t, v, sizeof t);
        return t;
    }
}

template <class R, class... A>
std::function<void(uint8_t)> call(R (*fn)(A...)) {
    return [fn]([[maybe_unused]] uint8_t v) {
        std::vector<std::vector<uint8_t>> blocks;
        blocks.reserve(sizeof...(A));
        std::tuple<std::remove_cv_t<A>...> args{argument<std::remove_cv_t<A>>(v, blocks)...};
        std::apply(fn, args);
    };
}

struct Export {
    std::string name;
    std::function<void(uint8_t)> call;
};

}  // namespace probe

#define PROBE(fn) ::probe::Export{#fn, ::probe::call(&fn)}
