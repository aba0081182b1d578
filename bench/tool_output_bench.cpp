// Cost of turning the encoder tool's error output into log lines, read 1024 bytes at a time as
// the reader thread reads it: output that never ends a line (a tool gone wrong), 4 to 200 MiB
// of it, and 200 MiB of ordinary statistics lines for comparison. The figure to read is the
// throughput: it must not fall as the output without line ends grows.
//
//   build/bench/tool_output_bench
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/encoder_output.h"

namespace quillmere {
namespace {

constexpr std::size_t READ_SIZE = 1024;          // what the reader thread reads at a time

// Feeds state.range(0) MiB of `pattern`, repeated.
void feed_all(benchmark::State& state, const std::string& pattern) {
    const auto output_bytes = static_cast<std::size_t>(state.range(0)) << 20;
    // One read's worth of the pattern, repeated: every read hands over the same bytes.
    std::string block;
    while (block.size() < READ_SIZE) block += pattern;
    block.resize(READ_SIZE);
    for (auto _ : state) {
        ToolOutputLines splitter;
        std::size_t lines = 0;
        for (std::size_t fed = 0; fed < output_bytes; fed += READ_SIZE) lines += splitter.feed(block).size();
        benchmark::DoNotOptimize(lines);
        state.counters["lines"] = static_cast<double>(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output_bytes));
}

void BM_OutputWithoutLineEnds(benchmark::State& state) { feed_all(state, "x"); }
void BM_StatisticsLines(benchmark::State& state) {
    feed_all(state, "size=      24kB time=00:00:01.48 bitrate= 130.2kbits/s speed=2.95x    \r");
}

BENCHMARK(BM_OutputWithoutLineEnds)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(4)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK(BM_StatisticsLines)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(200);

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
