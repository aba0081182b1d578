#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillmere {

// Bytes per sample of every PCM fragment the capture handles (signed 16-bit little-endian).
inline constexpr int PCM_SAMPLE_WIDTH = 2;

using PcmBytes = std::vector<std::uint8_t>;
using PcmView = std::span<const std::uint8_t>;

// Whatever a rate converter carries from one block to the next. Opaque to its holder,
// which hands back what the previous call returned; none at the start of every stream.
class RateState {
public:
    virtual ~RateState() = default;
};
using RateStatePtr = std::unique_ptr<RateState>;

struct RatecvResult {
    PcmBytes fragment;
    RateStatePtr state;
};

// One set of the three PCM routines. The `_into` forms write into `out`, whose capacity is
// kept, so the capture's callback reuses its buffers instead of allocating per block; the
// value forms return a new fragment and leave the input unchanged.
class PcmRoutines {
public:
    virtual ~PcmRoutines() = default;

    virtual std::string name() const = 0;
    virtual void tostereo_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const = 0;
    virtual void tomono_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const = 0;
    virtual void ratecv_into(PcmView fragment, int width, int channels, int inrate, int outrate, RateStatePtr& state,
                             PcmBytes& out) const = 0;

    PcmBytes tostereo(PcmView fragment, int width, double lfactor, double rfactor) const;
    PcmBytes tomono(PcmView fragment, int width, double lfactor, double rfactor) const;
    RatecvResult ratecv(PcmView fragment, int width, int channels, int inrate, int outrate, RateStatePtr state) const;
};

// The program's own routines: plain arithmetic, each block converted on its own.
// Products and interpolations are truncated toward zero, then clamped to 16 bits.
class PcmFallback {
public:
    PcmFallback() = delete;

    static PcmBytes tostereo(PcmView fragment, int width, double lfactor, double rfactor);
    static PcmBytes tomono(PcmView fragment, int width, double lfactor, double rfactor);
    // Never reads `state` and always returns none as the new state.
    static RatecvResult ratecv(PcmView fragment, int width, int channels, int inrate, int outrate,
                               RateStatePtr state);

    static void tostereo_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out);
    static void tomono_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out);
    static void ratecv_into(PcmView fragment, int width, int channels, int inrate, int outrate, PcmBytes& out);
};

// The program's own routines as a routine set.
const PcmRoutines& fallback_pcm_routines();

// The platform's routines (libsoxr's streaming resampler behind `ratecv`), settled once on
// first use; none when the resampler cannot be made, and the program's own routines serve.
const PcmRoutines* platform_pcm_routines();

// The set every conversion uses: the platform's when present, else the program's own.
const PcmRoutines& pcm_routines();

}  // namespace quillmere
