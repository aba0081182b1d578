#pragma once

#include <exception>
#include <string>

namespace quillmere {

// One line for the log about an exception that escaped a thread body or an event handler: the
// exception's type name as written in the source and its message, "std::runtime_error: boom",
// with leading and trailing white space removed from the whole. The type alone when the message
// is empty; "unknown exception" for something that is not a std::exception.
std::string exception_report(const std::exception_ptr& error);

}  // namespace quillmere
