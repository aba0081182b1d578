/*
 * Fills a caller's buffer from the operating system's secure random source: a single
 * BCryptGenRandom call on Windows, a getrandom loop elsewhere; both paths throw std::system_error
 * on failure and return only once every byte is written.
 */
#include "platform/secure_random.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#ifdef _MSC_VER
#pragma comment(lib, "bcrypt")
#endif
#else
#include <sys/random.h>
#endif

namespace quillmere::platform {

void secure_random_bytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
#ifdef _WIN32
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
#else
    // getrandom() may return fewer bytes than asked for large requests or after a signal.
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            // A call interrupted by a signal wrote nothing, so it is simply retried with the same
            // pointer and count.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
#endif
}

}  // namespace quillmere::platform
