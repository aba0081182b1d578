#include "engine/audio_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere {

namespace {

constexpr const char* ALSA_HOST_API = "ALSA";

std::string failure_text(const std::string& what, int error) { return what + ": " + snd_strerror(error); }

void check(int error, const std::string& what) {
    if (error < 0) throw AudioBackendError(failure_text(what, error));
}

// Closes the PCM when the stream (or a failed open) lets go of it.
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const noexcept { snd_pcm_hw_params_free(params); }
};
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const noexcept { snd_pcm_sw_params_free(params); }
};

// The descriptor that tells the capture thread to end its wait.
class StopSignal {
public:
    StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) throw AudioBackendError(failure_text("Cannot make the capture's stop signal", -errno));
    }
    ~StopSignal() { ::close(fd_); }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int fd() const { return fd_; }
    void raise() const noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
    void clear() const noexcept {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

// Opens `name` for capture at exactly `rate` Hz with `channels` interleaved 16-bit samples,
// read in periods of about `timing.period_seconds`. Returns the PCM, prepared, and the
// period size it settled on.
std::pair<PcmHandle, snd_pcm_uframes_t> open_pcm(const std::string& name, int rate, int channels,
                                                 const AlsaCaptureTiming& timing) {
    snd_pcm_t* raw = nullptr;
    check(snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK),
          "Cannot open ALSA device " + name);
    PcmHandle pcm(raw);

    snd_pcm_hw_params_t* hw_raw = nullptr;
    check(snd_pcm_hw_params_malloc(&hw_raw), "Cannot read the device's capabilities");
    const std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(hw_raw);
    check(snd_pcm_hw_params_any(pcm.get(), hw.get()), "Cannot read the device's capabilities");
    check(snd_pcm_hw_params_set_rate_resample(pcm.get(), hw.get(), 0), "Cannot turn off rate conversion");
    check(snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED),
          "Interleaved access not supported");
    check(snd_pcm_hw_params_set_format(pcm.get(), hw.get(), SND_PCM_FORMAT_S16), "16-bit samples not supported");
    check(snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), static_cast<unsigned>(channels)),
          "Invalid number of channels (" + std::to_string(channels) + ")");
    check(snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), static_cast<unsigned>(rate), 0),
          "Invalid sample rate (" + std::to_string(rate) + " Hz)");
    snd_pcm_uframes_t period =
        std::max<snd_pcm_uframes_t>(1, static_cast<snd_pcm_uframes_t>(timing.period_seconds * rate));
    int direction = 0;
    check(snd_pcm_hw_params_set_period_size_near(pcm.get(), hw.get(), &period, &direction),
          "Cannot set the period size");
    snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(std::max(2, timing.buffer_periods));
    check(snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw.get(), &buffer), "Cannot set the buffer size");
    check(snd_pcm_hw_params(pcm.get(), hw.get()), "Cannot configure the device");
    check(snd_pcm_hw_params_get_period_size(hw.get(), &period, &direction), "Cannot read the period size");

    snd_pcm_sw_params_t* sw_raw = nullptr;
    check(snd_pcm_sw_params_malloc(&sw_raw), "Cannot configure the device");
    const std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(sw_raw);
    check(snd_pcm_sw_params_current(pcm.get(), sw.get()), "Cannot configure the device");
    // The reader wakes once per whole period; the stream runs only from `start` on.
    check(snd_pcm_sw_params_set_avail_min(pcm.get(), sw.get(), period), "Cannot configure the device");
    check(snd_pcm_sw_params_set_start_threshold(pcm.get(), sw.get(), buffer * 2), "Cannot configure the device");
    check(snd_pcm_sw_params(pcm.get(), sw.get()), "Cannot configure the device");
    check(snd_pcm_prepare(pcm.get()), "Cannot prepare the device");
    return {std::move(pcm), period};
}

// One capture stream read by ALSA. Its thread waits in poll on the device and the stop signal
// (so it costs nothing until a period is complete), reads whole periods and hands each one to
// the sink, as PortAudio's thread would call its callback.
class AlsaInputStream final : public AudioInputStream {
public:
    AlsaInputStream(std::shared_ptr<AudioBackend> library, PcmHandle pcm, snd_pcm_uframes_t period, int rate,
                    int channels, AudioInputSink& sink)
        : library_(std::move(library)), pcm_(std::move(pcm)), period_(period),
          rate_(static_cast<snd_pcm_uframes_t>(std::max(1, rate))), channels_(channels), sink_(sink),
          samples_(static_cast<std::size_t>(period) * static_cast<std::size_t>(channels)) {}
    ~AlsaInputStream() override { stop(); }
    AlsaInputStream(const AlsaInputStream&) = delete;
    AlsaInputStream& operator=(const AlsaInputStream&) = delete;

    void start() override {
        if (reader_.joinable()) return;
        check(snd_pcm_start(pcm_.get()), "Cannot start the device");
        stop_.clear();
        try {
            reader_ = std::thread([this] { read_periods(); });
        } catch (const std::exception& error) {
            snd_pcm_drop(pcm_.get());
            throw AudioBackendError(std::string("Cannot start the capture thread: ") + error.what());
        }
    }

    void stop() noexcept override {
        if (!reader_.joinable()) return;
        stop_.raise();
        reader_.join();
        snd_pcm_drop(pcm_.get());
    }

private:
    // False when the stop signal came (or waiting failed for good).
    bool wait_for_period(std::vector<pollfd>& fds) {
        const auto device_fds = static_cast<unsigned>(fds.size() - 1);
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds.back().revents != 0) return false;
            unsigned short events = 0;
            // Only the plugin's own reading of its descriptors says whether a period is in;
            // a raised descriptor alone does not.
            if (snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), device_fds, &events) < 0) return true;
            if ((events & (POLLIN | POLLERR | POLLNVAL)) != 0) return true;
            // Raised, yet less than a period is in: PulseAudio's plugin leaves its descriptor
            // raised from the start until the server first sends sound, more than a second
            // later. Polling it again would spin; sleep (on the stop signal alone) for the
            // time the missing frames take to arrive, then look again.
            if (!sleep_for_missing_frames()) return false;
        }
    }

    // False when the stop signal came.
    bool sleep_for_missing_frames() {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        const auto have = static_cast<snd_pcm_uframes_t>(std::max<snd_pcm_sframes_t>(0, avail));
        const snd_pcm_uframes_t missing = have < period_ ? period_ - have : 1;
        const int milliseconds = std::max(1, static_cast<int>(missing * 1000 / rate_));
        pollfd stop{stop_.fd(), POLLIN, 0};
        return ::poll(&stop, 1, milliseconds) == 0;
    }

    // Brings the device back after an overrun or a suspend: 0, or the error that keeps it
    // from coming back.
    int recover(long error) {
        if (error == -ESTRPIPE) {
            int resumed = 0;
            while ((resumed = snd_pcm_resume(pcm_.get())) == -EAGAIN) {
                if (stop_requested()) return -EINTR;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (resumed == 0) return 0;
        } else if (error != -EPIPE) {
            return static_cast<int>(error);
        }
        if (const int prepared = snd_pcm_prepare(pcm_.get()); prepared < 0) return prepared;
        return std::min(0, snd_pcm_start(pcm_.get()));
    }

    bool stop_requested() const {
        pollfd stop{stop_.fd(), POLLIN, 0};
        return ::poll(&stop, 1, 0) > 0;
    }

    void read_periods() noexcept {
        const int count = snd_pcm_poll_descriptors_count(pcm_.get());
        if (count <= 0) return end(failure_text("Cannot watch the device", count < 0 ? count : -EINVAL));
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        if (const int error = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), static_cast<unsigned>(count));
            error < 0)
            return end(failure_text("Cannot watch the device", error));
        fds.back() = pollfd{stop_.fd(), POLLIN, 0};

        unsigned long status = 0;
        snd_pcm_uframes_t filled = 0;
        for (;;) {
            const snd_pcm_sframes_t got = snd_pcm_readi(
                pcm_.get(), samples_.data() + filled * static_cast<snd_pcm_uframes_t>(channels_), period_ - filled);
            if (got > 0) {
                filled += static_cast<snd_pcm_uframes_t>(got);
                if (filled < period_) continue;
                filled = 0;
                const unsigned long flags = std::exchange(status, 0UL);
                if (!sink_.on_input(samples_.data(), static_cast<std::size_t>(period_), flags)) return;
                continue;
            }
            if (got == -EAGAIN || got == 0) {
                if (!wait_for_period(fds)) {
                    if (!stop_requested()) end(std::string("Cannot wait for the device: ") + std::strerror(errno));
                    return;
                }
                continue;
            }
            // The sound that was lost is gone; what follows the gap is delivered flagged.
            status |= STREAM_INPUT_OVERFLOW;
            filled = 0;
            if (const int failure = recover(got); failure < 0) {
                if (!stop_requested()) end(snd_strerror(failure));
                return;
            }
        }
    }

    // The stream has ended without being asked to: tell the sink why.
    void end(const std::string& reason) noexcept { sink_.on_end(reason); }

    std::shared_ptr<AudioBackend> library_;  // kept: the library's configuration outlives the PCM
    PcmHandle pcm_;
    snd_pcm_uframes_t period_;
    snd_pcm_uframes_t rate_;
    int channels_;
    AudioInputSink& sink_;
    std::vector<std::int16_t> samples_;
    StopSignal stop_;
    std::thread reader_;
};

class AlsaCaptureBackend final : public AudioBackend {
public:
    AlsaCaptureBackend(std::shared_ptr<AudioBackend> library, AlsaCaptureTiming timing)
        : library_(std::move(library)), timing_(timing) {}

    std::string name() const override { return library_->name(); }
    AudioDeviceInfo device_info(int device_index) override { return library_->device_info(device_index); }
    AudioEnumeration enumerate() override { return library_->enumerate(); }

    std::unique_ptr<AudioInputStream> open_input(int device_index, int sample_rate, int channels,
                                                 AudioInputSink& sink) override {
        const std::optional<std::string> pcm_name = alsa_device(device_index);
        if (!pcm_name) return library_->open_input(device_index, sample_rate, channels, sink);
        auto [pcm, period] = open_pcm(*pcm_name, sample_rate, channels, timing_);
        return std::make_unique<AlsaInputStream>(library_, std::move(pcm), period, sample_rate, channels, sink);
    }

private:
    // The ALSA PCM name of a device of the library's ALSA host API; none for any other device.
    std::optional<std::string> alsa_device(int device_index) {
        const AudioEnumeration all = library_->enumerate();
        if (device_index < 0 || static_cast<std::size_t>(device_index) >= all.devices.size())
            throw AudioBackendError("Invalid device");
        const AudioDeviceEntry& device = all.devices[static_cast<std::size_t>(device_index)];
        if (device.host_api < 0 || static_cast<std::size_t>(device.host_api) >= all.host_apis.size() ||
            all.host_apis[static_cast<std::size_t>(device.host_api)] != ALSA_HOST_API)
            return std::nullopt;
        return alsa_pcm_name(device.name);
    }

    std::shared_ptr<AudioBackend> library_;
    AlsaCaptureTiming timing_;
};

}  // namespace

std::string alsa_pcm_name(const std::string& portaudio_device_name) {
    const std::string& name = portaudio_device_name;
    const std::size_t open = name.rfind(" (hw:");
    if (open == std::string::npos || name.empty() || name.back() != ')') return name;
    return "plug" + name.substr(open + 2, name.size() - open - 3);
}

std::shared_ptr<AudioBackend> make_alsa_capture_backend(std::shared_ptr<AudioBackend> library,
                                                        AlsaCaptureTiming timing) {
    return std::make_shared<AlsaCaptureBackend>(std::move(library), timing);
}

}  // namespace quillmere
