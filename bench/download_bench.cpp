// Loopback download throughput, and proof that a download's memory does not grow with the
// size of the file: the peak resident size is reported before and after a 256 MiB run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/dependencies.h"

namespace {

// The body is served in 1 MiB pieces, 256 of them.
constexpr std::size_t BODY_BYTES = 256u * 1024 * 1024;

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a peak and never goes down, so a later reading that is higher shows growth
    // during the runs.
    return usage.ru_maxrss;
}

void BM_DownloadToPathOverLoopback(benchmark::State& state) {
    httplib::Server server;
    const std::string piece(1024 * 1024, 'q');
    server.Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(BODY_BYTES, "application/octet-stream",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Each call writes at most one piece and never goes past
                                          // BODY_BYTES.
                                          return sink.write(piece.data(), std::min(piece.size(), BODY_BYTES - offset));
                                      });
    });
    // The system picks a free port, and the server listens on its own thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
    const std::filesystem::path dest = std::filesystem::temp_directory_path() / "quillmere-download-bench.bin";
    const auto quiet = [](const std::string&) {};

    const long peak_before = peak_resident_kib();
    for (auto _ : state) {
        // Progress and log output are discarded, and every iteration overwrites the same file.
        quillmere::download_to_path(url, dest, quiet, [](std::optional<int>, double) {});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BODY_BYTES));
    state.counters["peak_rss_before_kib"] = static_cast<double>(peak_before);
    state.counters["peak_rss_after_kib"] = static_cast<double>(peak_resident_kib());

    std::filesystem::remove(dest);
    // stop must come before join, because listen_after_bind blocks until the server stops.
    server.stop();
    serving.join();
}
// Four fixed iterations move 1 GiB in all.
BENCHMARK(BM_DownloadToPathOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
