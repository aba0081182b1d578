// The program's entry: one audio library, one application object, the event loop.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <wx/app.h>
#include <wx/init.h>

#include "app/ui_main.h"
#include "engine/audio_library.h"
#include "engine/exception_report.h"
#include "platform/paths.h"

namespace {

[[noreturn]] void end_process(std::unique_ptr<quillmere::AudioLibrary>& audio, int code) {
    // Ends the audio library (Pa_Terminate once no capture holds it), then the process, without
    // running static destructors: threads the program started (writer, readers, downloads) may
    // still run and must not meet half-destroyed globals. Encoder tools still running see their
    // input end and finish their files.
    audio.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void report_start_up_failure(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
}

}  // namespace

int main(int, char** argv) {
    // First thing: the executable may be replaced on disk while the program runs (an upgrade),
    // after which its folder can no longer be found. A failure here is tried again later.
    try {
        quillmere::platform::program_folder();
    } catch (...) {
    }

    // Before the application object; when the library cannot start the program still runs,
    // lists no devices and cannot capture.
    auto audio = std::make_unique<quillmere::AudioLibrary>();

    // The program reads no arguments: the toolkit sees the program name alone.
    int toolkit_argc = 1;
    char* toolkit_argv[] = {argv[0], nullptr};

    try {
        wxApp::SetInstance(new quillmere::QuillmereApp());
        if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
            report_start_up_failure("Cannot start the windowing toolkit (is a display available?)");
            end_process(audio, 1);
        }
        if (!wxTheApp->CallOnInit()) end_process(audio, 1);
    } catch (...) {
        report_start_up_failure(quillmere::exception_report(std::current_exception()));
        end_process(audio, 1);
    }

    // Closing the main window ends the loop; its result is not used.
    try {
        wxTheApp->OnRun();
    } catch (...) {
        static_cast<quillmere::QuillmereApp*>(wxTheApp)->_handle_exception(std::current_exception());
    }
    end_process(audio, 0);
}
