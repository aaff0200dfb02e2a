// Reading engine replies into command objects: bytes per second of reply text (counted as
// the UTF-8 bytes on the wire), with pugixml parsing the same text in the same run.
// The largest replies need a few hundred megabytes per round, which glibc hands back to the
// system after each round, so those rounds mostly measure page faults. To see the parse
// itself, keep the memory between rounds:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "agent/engine/commands.h"
#include "bench/parse/reply_generator.h"
#include "platform/text/text.h"

namespace {

struct reply_text {
    std::string utf8;
    std::u16string utf16;  // what the channel hands over after decoding
};

enum class reply_kind { dir, database };

const reply_text& reply(reply_kind kind, std::size_t size) {
    static std::map<std::pair<reply_kind, std::size_t>, reply_text> made;
    auto [it, fresh] = made.try_emplace({kind, size});
    if (fresh) {
        it->second.utf8 =
            kind == reply_kind::dir ? bench::dir_reply(size) : bench::database_reply(size);
        it->second.utf16 = platform::text::utf8_to_utf16(it->second.utf8);
    }
    return it->second;
}

void report(benchmark::State& state, const reply_text& text, std::size_t elements) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.utf8.size()));
    state.counters["elements"] = benchmark::Counter(double(elements) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["MB_utf8"] = double(text.utf8.size()) / 1e6;
}

// The channel hands its freshly decoded reply over by moving it; the copy made here for
// each round is not timed.
void dir_reply_into_command(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    const reply_text& text = reply(reply_kind::dir, files);
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string decoded = text.utf16;
        bf::command_dir dir;
        state.ResumeTiming();
        dir.accept_reply(std::move(decoded));
        if (dir.files.size() != files || dir.files.back().size < 0) {
            state.SkipWithError("reply not read");
            break;
        }
        benchmark::DoNotOptimize(dir.files.data());
    }
    report(state, text, files);
}

// The same with the reply copied into the command (accept_reply of a const reply).
void dir_reply_into_command_copying(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    const reply_text& text = reply(reply_kind::dir, files);
    for (auto _ : state) {
        bf::command_dir dir;
        dir.accept_reply(text.utf16);
        if (dir.files.size() != files) {
            state.SkipWithError("reply not read");
            break;
        }
        benchmark::DoNotOptimize(dir.files.data());
    }
    report(state, text, files);
}

// The whole way from the bytes on the wire: decoding to UTF-16, as the channel does, then
// reading. This is the work pugixml's figures below compare with.
template <class Command>
void reply_from_wire(benchmark::State& state, reply_kind kind, std::size_t expected) {
    const std::size_t size = std::size_t(state.range(0));
    const reply_text& text = reply(kind, size);
    for (auto _ : state) {
        Command command;
        command.accept_reply(platform::text::utf8_to_utf16(text.utf8));
        benchmark::DoNotOptimize(&command);
    }
    report(state, text, expected * size);
}

void dir_reply_from_wire(benchmark::State& state) {
    reply_from_wire<bf::command_dir>(state, reply_kind::dir, 1);
}

void database_reply_from_wire(benchmark::State& state) {
    reply_from_wire<bf::command_get_database>(state, reply_kind::database, 10);
}

// pugixml on the same text: parse, then take every file's six attributes.
void dir_reply_pugixml(benchmark::State& state) {
    const std::size_t files = std::size_t(state.range(0));
    const reply_text& text = reply(reply_kind::dir, files);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.utf8.data(), text.utf8.size())) {
            state.SkipWithError("pugixml failed");
            break;
        }
        std::size_t n = 0;
        std::int64_t bytes = 0;
        for (pugi::xml_node file : doc.child("dir").children("file")) {
            std::string filename = file.attribute("filename").value();
            std::string kind = file.attribute("kind").value();
            std::string owner = file.attribute("owner").value();
            std::string date = file.attribute("date").value();
            bytes += file.attribute("mtime").as_llong(-1) + file.attribute("size").as_llong(-1);
            benchmark::DoNotOptimize(filename.data());
            benchmark::DoNotOptimize(kind.data());
            benchmark::DoNotOptimize(owner.data());
            benchmark::DoNotOptimize(date.data());
            ++n;
        }
        benchmark::DoNotOptimize(bytes);
        if (n != files) {
            state.SkipWithError("pugixml count");
            break;
        }
    }
    report(state, text, files);
}

void database_reply_into_command(benchmark::State& state) {
    const std::size_t per_list = std::size_t(state.range(0));
    const reply_text& text = reply(reply_kind::database, per_list);
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string decoded = text.utf16;
        bf::command_get_database db;
        state.ResumeTiming();
        db.accept_reply(std::move(decoded));
        if (db.quicksets.size() != per_list || db.rules.size() != per_list) {
            state.SkipWithError("reply not read");
            break;
        }
        benchmark::DoNotOptimize(db.metrics.data());
    }
    report(state, text, per_list * 10);
}

void database_reply_pugixml(benchmark::State& state) {
    const std::size_t per_list = std::size_t(state.range(0));
    const reply_text& text = reply(reply_kind::database, per_list);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.utf8.data(), text.utf8.size())) {
            state.SkipWithError("pugixml failed");
            break;
        }
        std::size_t attributes = 0;
        for (pugi::xml_node element : doc.child("get-database").children()) {
            for (pugi::xml_attribute a : element.attributes()) {
                std::string value = a.value();
                benchmark::DoNotOptimize(value.data());
                ++attributes;
            }
        }
        benchmark::DoNotOptimize(attributes);
    }
    report(state, text, per_list * 10);
}

BENCHMARK(dir_reply_into_command)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dir_reply_into_command_copying)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dir_reply_from_wire)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dir_reply_pugixml)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(database_reply_into_command)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(database_reply_from_wire)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(database_reply_pugixml)->Arg(5'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
