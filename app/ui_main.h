#pragma once

// The main window and the application object.
//
// MainFrame is one class with one source file per group of methods:
//   ui_main.cpp               construction, the log pane, the status bar, the meter timer
//   ui_main_help.cpp          Help menu, Alt accelerators, About, Website
//   ui_main_devices.cpp       the input device list and choice
//   ui_main_encoders.cpp      the encoder list, its commands and its accessibility
//   ui_main_connect.cpp       Connect, Disconnect and Mute
//   ui_main_settings.cpp      loading and saving the settings document
//   ui_main_tool_download.cpp the encoder tool question and its download dialog
//   ui_main_updates.cpp       the update check and the installer download
//   ui_main_app.cpp           QuillmereApp and the exception handlers
// What can be decided without a window lives in wx-free units beside these (see CMakeLists.txt).

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <wx/access.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "settings/settings_document.h"
#include "app/download_dialog.h"
#include "app/encoder_list_edit.h"
#include "app/gui_thread.h"
#include "app/installer_signature.h"
#include "app/line_batch.h"
#include "app/ui_widgets.h"
#include "app/update_manifest.h"
#include "dialogs/ui_encoder_dialog.h"
#include "engine/app_info.h"
#include "engine/callbacks.h"
#include "engine/dependencies.h"
#include "engine/encoder_config.h"
#include "engine/streamer.h"

namespace quillmere {

// Where the window's downloads and update checks go. The program always runs with the
// defaults (fixed addresses of the maker); only tests point them at loopback servers.
struct MainFrameEndpoints {
    std::string update_manifest_url = UPDATE_MANIFEST_URL;
    std::string ffmpeg_url = FFMPEG_URL;
    std::string ffmpeg_sha256 = FFMPEG_SHA256;
    // Extra CA bundle trusted for these requests; empty in the program (system store only).
    std::string ca_file;
    // The key an update installer must be signed with (its signature is at its address + ".sig").
    std::string update_public_key = UPDATE_PUBLIC_KEY;
};

// A progress dialog as download threads carry it: a weak reference that is read, and in the
// end destroyed, on the GUI thread only.
using DialogHandle = std::shared_ptr<const wxWeakRef<DownloadDialog>>;

// Lists the input devices of the platform's offered host API: the names in device-index order
// (lowest index wins a repeated name) and the map from name to device index. Never fails: a
// missing library or a failed enumeration becomes one log line and an empty result.
std::pair<std::vector<std::string>, std::map<std::string, int>> list_input_devices(const LogFn& log_fn);

// The encoder list's row labels (UTF-8) and ticks, in row order.
std::vector<EncoderListRow> encoder_list_rows(const wxCheckListBox& list);
std::vector<std::string> encoder_list_labels(const wxCheckListBox& list);
std::vector<bool> encoder_list_ticks(const wxCheckListBox& list);

#if wxUSE_ACCESSIBILITY
// Names the encoder list "Encoders" and each row by its full label, with its tick state.
class EncoderListAccessible : public wxAccessible {
public:
    explicit EncoderListAccessible(wxCheckListBox* control);
    wxAccStatus GetChildCount(int* child_count) override;
    wxAccStatus GetName(int child_id, wxString* name) override;
    wxAccStatus GetRole(int child_id, wxAccRole* role) override;
    wxAccStatus GetState(int child_id, long* state) override;

private:
    wxCheckListBox* _control;
};
#endif

class MainFrame : public wxFrame {
public:
    explicit MainFrame(MainFrameEndpoints endpoints = {});
    ~MainFrame() override;

    // --- construction, log pane, meter timer (ui_main.cpp)
    void _log(const std::string& message);
    void _append_log(const std::string& message);
    void _append_log_lines(const std::vector<std::string>& lines);
    // Speaks `text` through the screen reader without moving the keyboard focus: for what
    // happens on air without the user asking at that moment. GUI thread only; the text is
    // usually a log line that is also logged.
    void _announce(const std::string& text);
    void _start_meter_timer();
    void on_meter_tick(wxTimerEvent& event);
    void on_toggle_meter(wxCommandEvent& event);
    void _apply_meter_visibility();
    // The log function as a value the engine, the dialog and the workers can keep: it only
    // queues, and a line queued for a window that is gone is dropped.
    LogFn log_function();
    // Queues `work` on the GUI thread from any thread; it is dropped when this window is gone
    // by then. An exception escaping it goes to the application's handler like one escaping an
    // event handler. The same as a value (gui_thread.h's runner for this window), which every
    // queued call into the window goes through.
    void run_on_gui(std::function<void()> work);
    RunOnGuiFn gui_runner();
    // True until the window's destruction begins; safe to read from any thread.
    std::shared_ptr<const std::atomic<bool>> alive_flag() const { return _alive; }

    // --- Help menu and accelerators (ui_main_help.cpp)
    void _build_menu();
    void _install_accelerators();
    void on_accel_connect(wxCommandEvent& event);
    void on_accel_focus_encoders(wxCommandEvent& event);
    void on_accel_focus_input(wxCommandEvent& event);
    void on_accel_focus_mute(wxCommandEvent& event);
    void on_about(wxCommandEvent& event);
    void on_open_website(wxCommandEvent& event);

    // --- input devices (ui_main_devices.cpp)
    void on_refresh_devices(wxCommandEvent* event = nullptr);
    void on_select_mic(wxCommandEvent* event = nullptr);

    // --- encoder list (ui_main_encoders.cpp)
    EncoderConfigPtr _default_encoder(int index) const;
    void on_add_encoder(wxCommandEvent* event = nullptr);
    void on_remove_encoder(wxCommandEvent& event);
    void _refresh_encoder_list();
    void _install_encoder_accessibility();
    void on_edit_encoder(wxCommandEvent* event = nullptr);
    void on_encoder_key(wxKeyEvent& event);
    void on_char_hook(wxKeyEvent& event);
    int _show_encoder_dialog(const EncoderConfigPtr& encoder);
    void _on_encoder_updated(const EncoderConfigPtr& encoder);
    void on_toggle_encoder_check(wxCommandEvent& event);

    // --- Connect, Disconnect, Mute (ui_main_connect.cpp)
    void on_toggle_start(wxCommandEvent& event);
    void _update_connect_label();
    void _start_encoders();
    void _stop_encoders();
    void on_toggle_mute(wxCommandEvent& event);
    // A status report of the manager, queued to the GUI thread: the rows show it, and an encoder
    // that stopped by itself is announced.
    void _on_encoder_status();
    // Tells screen readers of every ticked encoder that was connected in `shown` (the statuses
    // the rows showed before this refresh) and is not now, while the manager runs.
    void _announce_encoders_stopped(const std::vector<EncoderStatus>& shown);
    // The input device stopped delivering by itself while connected; `reason` is the line the
    // engine logged about it. Ends the connection as Disconnect does and leaves that line in the
    // status bar. Queued by the engine's capture-lost callback.
    void _on_capture_lost(const std::string& reason);

    // --- settings (ui_main_settings.cpp)
    void _load_config();
    void _save_config();

    // --- encoder tool (ui_main_tool_download.cpp)
    void _ensure_ffmpeg();
    bool _ffmpeg_ready() const;
    DownloadDialog* _show_download_dialog(const wxString& title = "Downloading dependencies",
                                    const wxString& label_text = "Starting download...",
                                    const wxString& label_name = "download_label",
                                    const wxString& gauge_name = "download_gauge");
    ProgressFn _progress_callback(const DialogHandle& dialog);
    void _update_progress_dialog(const wxWeakRef<DownloadDialog>& dialog, std::optional<int> percent,
                                 double speed_kbps);
    void _finish_ffmpeg_download(const wxWeakRef<DownloadDialog>& dialog, std::exception_ptr exc);
    // The end of either download: the dialog goes (if it still exists) and the window takes
    // input again, raised and focused.
    void _end_download_dialog(const wxWeakRef<DownloadDialog>& dialog);
    // While a download runs the window takes no input (controls and menu), yet stays enabled
    // itself: the toolkit ignores the close box of a disabled window.
    void _take_input(bool take);
    // Closing the window during a download stops every download and ends the program once they
    // have stopped and removed their files.
    void on_close_window(wxCloseEvent& event);
    // Called by each download's finish: true when the window is closing, after which the finish
    // reports nothing; the window goes once no download runs.
    bool _closing_after_download();
    // What a download or check thread keeps of the window: values that stay valid after the
    // window has gone. A worker never touches the window; it queues calls, which run on the GUI
    // thread only while the window still exists.
    struct WorkerLink {
        MainFrame* frame;  // used only inside queued calls
        RunOnGuiFn run_on_gui;
        LogFn log;
        MainFrameEndpoints endpoints;
        std::shared_ptr<std::atomic<bool>> update_checking;
    };
    WorkerLink _worker_link();
    static DialogHandle _dialog_handle(DownloadDialog* dialog);
    // Download thread.
    static void _download_ffmpeg_worker(const WorkerLink& link, const DialogHandle& dialog, const ProgressFn& progress,
                                        std::stop_token cancel);

    // --- updates (ui_main_updates.cpp)
    void on_check_updates(wxCommandEvent& event);
    void _check_updates(bool auto_check);
    void _prompt_update(const std::string& version, const std::string& url, const std::string& notes,
                        bool auto_check);
    void _download_update(const std::string& version, const std::string& url);
    void _finish_update_download(const std::string& version, const wxWeakRef<DownloadDialog>& dialog,
                                 const std::optional<std::string>& installer_path, std::exception_ptr exc);
    // Check thread and download thread.
    static void _check_updates_worker(const WorkerLink& link, bool auto_check);
    static void _download_update_worker(const WorkerLink& link, const std::string& version, const std::string& url,
                                        const DialogHandle& dialog, const ProgressFn& progress,
                                        std::stop_token cancel);
    // Hands the installer to the desktop's opener on a thread of its own; the answer comes back
    // to _report_installer_launch, queued.
    void _launch_installer(const std::string& version, const std::string& installer_path);
    void _report_installer_launch(const std::string& version, const std::string& installer_path,
                                  const std::optional<std::string>& failure);

    // --- what the window holds, for reading (its tests read it here; only the window changes it)
    const std::vector<EncoderConfigPtr>& encoders() const { return _encoders; }
    // The status the manager reports for the encoder at `index` of the list.
    EncoderStatus encoder_status(int index) const { return _manager->get_encoder_status(index); }
    // Connected: the capture and the encoders started by Connect run.
    bool connected() const { return _manager->is_running(); }
    // The input device stopped delivering while connected (seen by the engine before the window
    // has acted on it).
    bool input_device_lost() const { return _manager->capture_lost(); }
    std::optional<int> mic_index() const { return _mic_index; }
    const std::map<std::string, int>& mic_map() const { return _mic_map; }
    const std::optional<std::string>& saved_device() const { return _saved_device; }
    bool meter_visible() const { return _meter_visible; }
    bool ffmpeg_downloading() const { return _ffmpeg_downloading; }
    bool update_checking() const { return *_update_checking; }
    bool update_downloading() const { return _update_downloading; }
    // The newer version the user was last asked about.
    const std::optional<std::string>& update_prompt_version() const { return _update_prompt_version; }
    const EncoderDialog& encoder_dialog() const { return *_encoder_dialog; }

    // The window's end is the process's end: running encoders are then left to finish their
    // files on the end of their input rather than being killed (see ~MainFrame). Set by the
    // program's application object.
    void leave_encoders_at_exit() { _leave_encoders_at_exit = true; }

    // --- the controls, public so the window's tests (and benchmarks) can drive them as a user
    // would; the window's state is read through the accessors above
    wxChoice* mic_choice = nullptr;
    wxButton* refresh_btn = nullptr;
    wxToggleButton* start_toggle = nullptr;
    wxToggleButton* mute_btn = nullptr;
    wxCheckListBox* encoder_list = nullptr;
    wxButton* add_btn = nullptr;
    wxButton* remove_btn = nullptr;
    wxTextCtrl* log_ctrl = nullptr;
    LevelMeter* meter = nullptr;
    wxButton* meter_toggle = nullptr;

private:
    // --- state (set in this order by the construction)
    std::unique_ptr<EncoderManager> _manager;
    std::vector<EncoderConfigPtr> _encoders;
    std::optional<int> _mic_index;
    std::map<std::string, int> _mic_map;
    std::optional<std::string> _saved_device;
    bool _ffmpeg_downloading = false;
    // The one field a worker thread writes (the update check clears it).
    std::shared_ptr<std::atomic<bool>> _update_checking = std::make_shared<std::atomic<bool>>(false);
    bool _update_downloading = false;
    // What stops each download; without state until one starts.
    std::stop_source _ffmpeg_download_stop{std::nostopstate};
    std::stop_source _update_download_stop{std::nostopstate};
    // The user closed the window while a download ran.
    bool _close_requested = false;
    std::optional<std::string> _update_prompt_version;
    bool _meter_visible = true;
    bool _loading_list = false;
    // Where the settings and the key live, and the key once read, for the window's life.
    config_store::SettingsStore _settings_store;
    // The statuses the encoder list shows, by row: a status report compares the new ones with them.
    std::vector<EncoderStatus> _shown_statuses;
    // The latest log lines, oldest first, where a stopped encoder's reason is found.
    std::deque<std::string> _recent_log;

    // --- layout
    wxPanel* _panel = nullptr;  // holds every control
    wxBoxSizer* _main_sizer = nullptr;
    wxBoxSizer* _meter_sizer = nullptr;
    EncoderDialog* _encoder_dialog = nullptr;
    std::unique_ptr<wxTimer> _meter_timer;
    int _accel_connect = wxID_NONE;
    int _accel_focus_encoders = wxID_NONE;
    int _accel_focus_input = wxID_NONE;
    int _accel_focus_mute = wxID_NONE;

    const MainFrameEndpoints _endpoints;

    // See leave_encoders_at_exit.
    bool _leave_encoders_at_exit = false;

    // Shared with every queued call and worker: tells them whether this window still exists,
    // so a line or a result queued for a destroyed window is dropped instead of touching it.
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
    // Every line logged, from any thread, on its way to the log pane: lines that arrive together
    // are shown as one change.
    const LineBatch _log_lines{gui_runner_while(_alive),
                               [this](const std::vector<std::string>& lines) { _append_log_lines(lines); }};
};

// The application object: makes and shows the one main window and routes every exception
// that escapes an event handler, a queued call or a program thread into its log pane.
class QuillmereApp : public wxApp {
public:
    explicit QuillmereApp(MainFrameEndpoints endpoints = {});
    bool OnInit() override;
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;
    // Runs the queued calls (CallAfter). The toolkit (wx 3.2 on GTK) runs them from its idle
    // handler without the guard it puts around event handlers, so an exception in one would
    // leave the event loop; here it goes to OnExceptionInMainLoop like any handler's.
    void ProcessPendingEvents() override;

    void _handle_thread_exception(std::exception_ptr error);
    void _handle_exception(std::exception_ptr error);

    wxWeakRef<MainFrame> _frame;

private:
    const MainFrameEndpoints _endpoints;
    // Read by _handle_exception on other threads, where the weak reference may not be touched.
    std::shared_ptr<const std::atomic<bool>> _frame_alive;
    LogFn _frame_log;
};

// Hands an exception that escaped the body of a thread the program started to the
// application's thread handler (or, in a program without one, to standard error). The
// engine's own threads catch at their boundary and log the same "Type: message" report
// through the log function they were given, which is what the handler does on such a thread.
void report_thread_exception(std::exception_ptr error);

}  // namespace quillmere
