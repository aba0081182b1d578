#include "app/ui_main.h"

#include <cstdio>

#include <wx/thread.h>

#include "engine/exception_report.h"

namespace quillmere {

namespace {

void write_to_standard_error(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

QuillmereApp::QuillmereApp(MainFrameEndpoints endpoints) : _endpoints(std::move(endpoints)) { _frame = nullptr; }

bool QuillmereApp::OnInit() {
    auto* frame = new MainFrame(_endpoints);
    frame->leave_encoders_at_exit();
    _frame = frame;
    _frame_alive = frame->alive_flag();
    _frame_log = frame->log_function();
    frame->Show();
    // Handlers from here on: OnExceptionInMainLoop for the GUI thread's event handlers and
    // queued calls, report_thread_exception for the bodies of the program's threads.
    return true;
}

bool QuillmereApp::OnExceptionInMainLoop() {
    // The toolkit calls this inside its catch block: rethrowing names the exception.
    try {
        throw;
    } catch (...) {
        _handle_exception(std::current_exception());
    }
    return true;
}

void QuillmereApp::ProcessPendingEvents() {
    // Each queued call leaves the queue before it runs, so going round again goes on with the
    // next one rather than the one that failed.
    for (;;) {
        try {
            wxApp::ProcessPendingEvents();
            return;
        } catch (...) {
            if (!OnExceptionInMainLoop()) throw;
        }
    }
}

void QuillmereApp::OnUnhandledException() {
    try {
        throw;
    } catch (...) {
        _handle_exception(std::current_exception());
    }
}

void QuillmereApp::_handle_thread_exception(std::exception_ptr error) { _handle_exception(std::move(error)); }

void QuillmereApp::_handle_exception(std::exception_ptr error) {
    try {
        const std::string message = exception_report(error);
        if (wxThread::IsMain()) {
            if (MainFrame* frame = _frame.get()) {
                frame->_append_log(message);
                return;
            }
        } else if (_frame_alive && *_frame_alive && _frame_log) {
            // Queued: a line that finds the window gone on arrival is dropped.
            _frame_log(message);
            return;
        }
        write_to_standard_error(message);
    } catch (...) {
        write_to_standard_error(exception_report(std::current_exception()));
    }
}

void report_thread_exception(std::exception_ptr error) {
    if (auto* app = dynamic_cast<QuillmereApp*>(wxAppConsole::GetInstance())) {
        app->_handle_thread_exception(std::move(error));
        return;
    }
    write_to_standard_error(exception_report(error));
}

}  // namespace quillmere
