#pragma once

#include <cstddef>

namespace quillmere::platform {

// Fills `size` bytes at `out` from the operating system's cryptographically secure random
// source. Fails with std::system_error when the source cannot deliver.
void secure_random_bytes(void* out, std::size_t size);

}  // namespace quillmere::platform
