// The application object of the program: its window, and exceptions that escape an event
// handler, a queued call or a thread of the program, each becoming one trimmed log entry
// while the window goes on working; once the window is gone, reports go to standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "app/ui_main.h"
#include "tests/support/gui_test_support.h"

namespace quillmere::test {

// A failure type of the program's own, to see its name in the report as written in the source.
struct StreamFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace {

using namespace std::chrono_literals;

QuillmereApp& app() { return *static_cast<QuillmereApp*>(wxTheApp); }

class ProgramWindow : public testing::Test {
protected:
    void SetUp() override {
        frame = app()._frame.get();
        ASSERT_NE(frame, nullptr);
        pump_until([this] { return frame->IsShownOnScreen(); }, 5s);
        pump_events(200ms);
        frame->log_ctrl->Clear();
    }

    void click(wxWindow* control) {
        wxUIActionSimulator simulator;
        const wxRect area = control->GetScreenRect();
        simulator.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
        pump_events(50ms);
        simulator.MouseClick();
        pump_events(150ms);
    }

    std::string log_text() const { return frame->log_ctrl->GetValue().utf8_string(); }
    std::string status_text() const { return frame->GetStatusBar()->GetStatusText().utf8_string(); }

    // Waits for the log to read exactly `text` (one entry and its line break).
    void expect_log(const std::string& text) {
        EXPECT_TRUE(pump_until([&] { return log_text() == text; }, 10s)) << log_text();
        EXPECT_EQ(status_text() + "\n", text);
        frame->log_ctrl->Clear();
    }

    MainFrame* frame = nullptr;
};

TEST_F(ProgramWindow, IsMadeShownAndKeptByTheApplication) {
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Quillmere 0.1.3");
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
}

TEST_F(ProgramWindow, AnExceptionFromAHandlerBecomesOneTrimmedEntryAndTheNextClickIsHandled) {
    wxWindow* panel = frame->meter_toggle->GetParent();
    auto* failing = new wxButton(panel, wxID_ANY, "Fail");
    failing->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { throw StreamFault("the handler failed  \n\n"); });
    panel->GetSizer()->Add(failing);
    panel->GetSizer()->Layout();
    pump_events(200ms);

    click(failing);
    expect_log("quillmere::test::StreamFault: the handler failed\n");

    click(frame->meter_toggle);
    EXPECT_TRUE(pump_until([&] { return frame->meter_toggle->GetLabel() == "Show &Meter"; }, 5s));
    click(frame->meter_toggle);
    EXPECT_TRUE(pump_until([&] { return frame->meter_toggle->GetLabel() == "Hide &Meter"; }, 5s));
    failing->Destroy();
    frame->log_ctrl->Clear();
}

TEST_F(ProgramWindow, QueuedCallsThatThrowAreReportedLikeHandlers) {
    // The toolkit's own queue, as any part of the program may use it, run by an event loop
    // as in the program (not by a test's Yield)...
    wxGUIEventLoop loop;
    wxTheApp->CallAfter([] { throw std::invalid_argument("queued through the toolkit"); });
    wxTheApp->CallAfter([&loop] { loop.ScheduleExit(); });
    try {
        loop.Run();
    } catch (const std::exception& escaped) {
        ADD_FAILURE() << "escaped the event loop: " << escaped.what();
    }
    expect_log("std::invalid_argument: queued through the toolkit\n");
    // ...and the window's, which also drops calls for a window that is gone.
    frame->run_on_gui([] { throw std::out_of_range("queued through the window"); });
    expect_log("std::out_of_range: queued through the window\n");
}

TEST_F(ProgramWindow, AnExceptionFromAProgramThreadReachesTheLogThroughTheQueue) {
    std::thread worker([] {
        try {
            throw std::length_error("from a worker thread\t\n");
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    });
    worker.join();
    // The thread only queued: nothing is in the pane until the GUI thread runs the queue.
    EXPECT_EQ(log_text(), "");
    expect_log("std::length_error: from a worker thread\n");
}

TEST_F(ProgramWindow, ReportsGoToStandardErrorOnceTheWindowIsGone) {
    const LogFn log = frame->log_function();
    frame->Destroy();
    pump_until([] { return !app()._frame; }, 5s);
    ASSERT_FALSE(app()._frame);

    testing::internal::CaptureStderr();
    std::thread([] {
        try {
            throw StreamFault("after the window closed");
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }).join();
    try {
        throw std::runtime_error("on the GUI thread, after the window closed");
    } catch (...) {
        app()._handle_exception(std::current_exception());
    }
    log("a line for a window that is gone");
    pump_events(200ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quillmere::test::StreamFault: after the window closed\n"
              "std::runtime_error: on the GUI thread, after the window closed\n");
}

}  // namespace
}  // namespace quillmere::test
