#include "app/ui_main.h"

namespace quillmere {

QuillmereApp::QuillmereApp() = default;
bool QuillmereApp::OnInit() { return false; }
bool QuillmereApp::OnExceptionInMainLoop() { return true; }
void QuillmereApp::OnUnhandledException() {}
void QuillmereApp::_handle_thread_exception(std::exception_ptr) {}
void QuillmereApp::_handle_exception(std::exception_ptr) {}

}  // namespace quillmere
