// A row of the export table: the export and the sizes of its buffers.
//
//   R(SelectFile, "path:a2 response:250 status:3")
//
// Integers and structures passed by value come from the argument bytes.
// Each pointer parameter has one word, its label (for the reader) and its
// element count:
//   -            one element (a uint16_t*, a structure)
//   250          250 elements
//   a2           as many as argument 2 (counted from 0) says
//   a1*4, a0+a1*256, a3*a4   sums of products of those
//   a0*3|253     253 when the product is 0
//   a3=0?a1*2:a1*4   by the value of an argument
// Buffers are heap blocks of exactly that many elements, filled from the
// argument bytes, so a read or write past their end is caught.
//
// A returned length names what it measures after a '<':
//   atrLength:-<atr     on success, no more than atr's elements, and no more
//                       than the reply bytes that arrived
#pragma once

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "harness.h"
#include "tavcpl.h"

namespace fuzz {

// Element counts are bounded: a buffer of four billion bytes cannot be
// allocated. An integer argument that sizes a buffer is therefore cut to
// this bound before the call (still far over any frame, so the exports'
// refusals of long counts are reached), and the buffer it sizes is then
// exactly as long as it says: a caller never passes a count longer than its
// buffer, and an export trusting the count must not be caught for it.
constexpr uint64_t kCountMax = 1 << 16;

struct Extent {
    std::string label;
    std::string text;      // as written; evaluated per call
    std::string measures;  // the label of the buffer a returned length measures
};

// The arguments that size a buffer, one bit each (bit K: argument K).
uint64_t sizing_arguments(const std::vector<Extent>& extents);

uint64_t evaluate(const std::string& text, const uint64_t* ints, size_t count);
std::vector<Extent> parse_extents(const char* name, const char* sizes, size_t pointers);

template <class T>
uint64_t as_integer(const T& v) {
    if constexpr (std::is_integral_v<T>) return static_cast<uint64_t>(v);
    else return 0;
}

template <class T>
void take_value(T& v, Stream& s, bool sizing) {
    if constexpr (std::is_pointer_v<T>) {
    } else if constexpr (std::is_integral_v<T>) {
        v = s.template argument<T>();
        if (sizing && static_cast<uint64_t>(v) > kCountMax) v = static_cast<T>(kCountMax);
    } else {
        (void)sizing;
        static_assert(std::is_trivially_copyable_v<T>);
        s.fill(&v, sizeof v);
    }
}

struct Buffers {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // per pointer, in order: its block (null when the pointer is), its
    // elements and their size
    struct Given {
        const uint8_t* block;
        uint64_t elements;
        size_t elementSize;
    };
    std::vector<Given> given;
};

// The returned lengths against what they measure.
void check_lengths(const std::string& row, const std::vector<Extent>& extents, const Buffers& b);

template <class T>
void take_pointer(T& p, const Extent*& next, const uint64_t* ints, size_t count, CallContext& ctx, Buffers& b) {
    if constexpr (std::is_pointer_v<T>) {
        using E = std::remove_cv_t<std::remove_pointer_t<T>>;
        const Extent& e = *next++;
        constexpr size_t kSize = std::is_void_v<E> ? 1 : sizeof(std::conditional_t<std::is_void_v<E>, char, E>);
        if (ctx.nulls && ctx.args.byte() == 0) {
            p = nullptr;
            b.given.push_back({nullptr, 0, kSize});
            return;
        }
        uint64_t n = std::min<uint64_t>(evaluate(e.text, ints, count), kCountMax);
        size_t bytes = static_cast<size_t>(n) * kSize;
        // a block of exactly these bytes: new[] of 0 still gives a block
        // whose every byte is out of bounds
        b.blocks.emplace_back(new uint8_t[bytes]);
        uint8_t* block = b.blocks.back().get();
        // a returned length starts at 0: one the call leaves alone is no finding
        if (e.measures.empty()) ctx.args.fill(block, bytes);
        else std::memset(block, 0, bytes);
        b.given.push_back({block, n, kSize});
        p = reinterpret_cast<T>(block);
    }
}

template <class... A>
constexpr size_t pointer_count() {
    return (size_t(0) + ... + size_t(std::is_pointer_v<A>));
}

template <class R, class... A, size_t... I>
int64_t call_with(const std::string& name, R (*fn)(A...), const std::vector<Extent>& extents, uint64_t sizing,
                  CallContext& ctx, std::index_sequence<I...>) {
    std::tuple<std::remove_cv_t<A>...> v{};
    (take_value(std::get<I>(v), ctx.args, ((sizing >> I) & 1) != 0), ...);
    [[maybe_unused]] const uint64_t ints[sizeof...(A) + 1] = {as_integer(std::get<I>(v))..., 0};
    Buffers buffers;
    [[maybe_unused]] const Extent* next = extents.data();
    (take_pointer(std::get<I>(v), next, ints, sizeof...(A), ctx, buffers), ...);
    // what the buffers held before the call, to count what it wrote
    std::vector<std::vector<uint8_t>> before;
    for (const Buffers::Given& g : buffers.given)
        before.emplace_back(g.block, g.block ? g.block + g.elements * g.elementSize : g.block);
    auto count_written = [&] {
        size_t n = 0;
        for (size_t i = 0; i < before.size(); ++i)
            for (size_t k = 0; k < before[i].size(); ++k) n += buffers.given[i].block[k] != before[i][k];
        note_written(n);
    };
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, v);
        count_written();
        return kNoResult;
    } else if constexpr (std::is_pointer_v<R>) {
        // a text the library owns (tavcpl_result_name): read it whole
        const R result = std::apply(fn, v);
        if (result) note_written(std::strlen(result));
        count_written();
        return kNoResult;
    } else {
        const R result = std::apply(fn, v);
        if (static_cast<int64_t>(result) == RCPL_Ok) check_lengths(name, extents, buffers);
        count_written();
        return static_cast<int64_t>(result);
    }
}

template <class R, class... A>
Row row(const char* name, R (*fn)(A...), const char* sizes) {
    std::vector<Extent> extents = parse_extents(name, sizes, pointer_count<A...>());
    const uint64_t sizing = sizing_arguments(extents);
    return Row{name, [name = std::string(name), fn, extents, sizing](CallContext& ctx) {
                   return call_with(name, fn, extents, sizing, ctx, std::index_sequence_for<A...>{});
               }};
}

// A row whose call reads what the coupler sends unasked, or takes any reply.
inline Row reads_unasked(Row r) {
    r.readsUnasked = true;
    return r;
}
inline Row takes_garbage(Row r) {
    r.takesGarbage = true;
    return r;
}

}  // namespace fuzz

#define R(fn, sizes) ::fuzz::row(#fn, &fn, sizes)
