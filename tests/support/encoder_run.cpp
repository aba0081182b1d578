/*
 * Drives an external encoder command for a test. A thread drains the tool's standard error into
 * the result, while the calling thread writes chunks of silence every 50 ms until the done check
 * passes, the tool exits or the deadline passes. It then closes the tool's input and collects its
 * exit code.
 */
#include "tests/support/encoder_run.h"

#include <thread>

#include "platform/process.h"

namespace quillmere::test {

EncoderRun run_encoder(const std::vector<std::string>& command, const std::function<bool()>& done,
                       std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    EncoderRun run;
    platform::ChildProcess tool(command);
    // The error stream is read concurrently with the writes, and the reader thread stops when
    // read_error_full returns 0.
    std::thread reader([&] {
        char buffer[1024];
        while (const std::size_t count = tool.read_error_full(buffer, sizeof buffer)) run.error_output.append(buffer, count);
    });

    // A tool that waits on the network stops reading: never block on its input.
    tool.set_input_nonblocking(true);
    // The chunk is 19200 zero bytes: 4800 frames × 2 channels × 2 bytes, or 100 ms of audio every
    // 50 ms.
    const std::string silence(static_cast<std::size_t>(RUN_SAMPLE_RATE / 10 * RUN_CHANNELS * 2), '\0');
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !tool.poll_exit()) {
        if (done()) {
            run.done = true;
            break;
        }
        tool.write_input(silence.data(), silence.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tool.close_input();
    run.exit_code = tool.wait_for(std::chrono::seconds(30));
    // An empty exit code means the 30 s wait ran out, so the tool is killed before the reader is
    // joined.
    if (!run.exit_code) tool.kill();
    reader.join();
    return run;
}

}  // namespace quillmere::test
