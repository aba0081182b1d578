#pragma once

#include <exception>
#include <string>

#include "engine/http_client.h"

namespace quillmere {

// The text of a failure a worker handed over, for the line that reports it: the exception's
// own message, without its type.
inline std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// Whether a worker's failure is the stop its caller asked for rather than something that went wrong.
inline bool is_cancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TransferCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quillmere
