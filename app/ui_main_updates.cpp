#include "app/ui_main.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include <wx/msgdlg.h>

#include "app/failure_text.h"
#include "app/installer_signature.h"
#include "app/update_manifest.h"
#include "platform/shell.h"
#include "platform/temp_file.h"

namespace quillmere {

namespace {

// A signature is 64 bytes; room for a wrong one to be read whole and reported as wrong. It is a
// small document like the manifest and gets the manifest's time-out.
constexpr std::size_t SIGNATURE_MAX_BYTES = 4096;

// The manifest, the installer and its signature come over verified HTTPS only.
HttpSecurity update_security(const MainFrameEndpoints& endpoints) { return HttpSecurity{true, endpoints.ca_file}; }

}  // namespace

void MainFrame::on_check_updates(wxCommandEvent&) { _check_updates(false); }

void MainFrame::_check_updates(bool auto_check) {
    if (*_update_checking) {
        if (!auto_check) _log("Update check already in progress.");
        return;
    }
    *_update_checking = true;
    std::thread([link = _worker_link(), auto_check] {
        try {
            _check_updates_worker(link, auto_check);
        } catch (...) {
            *link.update_checking = false;
            report_thread_exception(std::current_exception());
        }
    }).detach();
}

void MainFrame::_check_updates_worker(const WorkerLink& link, bool auto_check) {
    // Every end but a newer version clears the flag here; that one is cleared by the prompt.
    // A check the user asked for ends in a line that screen readers speak as well: the focus
    // stays where the user went on working meanwhile.
    const auto end_check = [&](const std::string& line) {
        *link.update_checking = false;
        if (auto_check) return;
        link.log(line);
        link.run_on_gui([frame = link.frame, line] { frame->_announce(line); });
    };
    std::optional<UpdateManifest> manifest;
    try {
        const std::string body = http_get_bounded(link.endpoints.update_manifest_url, HTTP_HEADERS, MANIFEST_TIMEOUT,
                                                  MANIFEST_MAX_BYTES, update_security(link.endpoints));
        manifest = read_update_manifest(body);
    } catch (...) {
        end_check("Update check failed: " + failure_text(std::current_exception()));
        return;
    }
    if (!manifest) {
        end_check("Update check failed: invalid manifest.");
        return;
    }
    if (version_tuple(manifest->latest) <= version_tuple(APP_VERSION)) {
        end_check("You are on the latest version.");
        return;
    }
    link.run_on_gui([frame = link.frame, manifest = *manifest, auto_check] {
        frame->_prompt_update(manifest.latest, manifest.installer, manifest.notes, auto_check);
    });
}

void MainFrame::_prompt_update(const std::string& version, const std::string& url, const std::string& notes,
                               bool auto_check) {
    *_update_checking = false;
    if (auto_check && _update_prompt_version == version) return;
    _update_prompt_version = version;
    const int answer = wxMessageBox(wxString::FromUTF8(update_question(version, notes)), "Update Available",
                                    wxYES_NO | wxICON_INFORMATION, nullptr);
    if (answer == wxYES) _download_update(version, url);
}

void MainFrame::_download_update(const std::string& version, const std::string& url) {
    if (_update_downloading) {
        _log("Update download already in progress.");
        return;
    }
    DownloadDialog* shown =
        _show_download_dialog("Downloading update", "Starting update download...", "update_label", "update_gauge");
    _update_download_stop = std::stop_source();
    shown->cancel_on_close(_update_download_stop);
    const DialogHandle dialog = _dialog_handle(shown);
    _take_input(false);
    _update_downloading = true;
    std::thread([link = _worker_link(), version, url, dialog, progress = _progress_callback(dialog),
                 cancel = _update_download_stop.get_token()] {
        try {
            _download_update_worker(link, version, url, dialog, progress, cancel);
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }).detach();
}

void MainFrame::_download_update_worker(const WorkerLink& link, const std::string& version, const std::string& url,
                                        const DialogHandle& dialog, const ProgressFn& progress,
                                        std::stop_token cancel) {
    std::optional<std::string> installer_path;
    std::exception_ptr failure;
    try {
        const std::string extension = platform::installer_file_extension(address_file_extension(url));
        installer_path = platform::create_unique_temp_file("quillmere-update-", extension).string();
        const HttpSecurity security = update_security(link.endpoints);
        download_to_path(url, *installer_path, link.log, progress, "update", DownloadLimits{}, security, cancel);
        throw_if_cancelled(cancel);
        // The installer counts as downloaded only once it is shown to be the maker's.
        const std::string signature = http_get_bounded(url + INSTALLER_SIGNATURE_SUFFIX, HTTP_HEADERS, MANIFEST_TIMEOUT,
                                                       SIGNATURE_MAX_BYTES, security);
        verify_installer_signature(*installer_path, signature, link.endpoints.update_public_key);
        // A stop that came during the check still wins: nothing is launched.
        throw_if_cancelled(cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    link.run_on_gui([frame = link.frame, version, dialog, installer_path, failure] {
        frame->_finish_update_download(version, *dialog, installer_path, failure);
    });
}

void MainFrame::_finish_update_download(const std::string& version, const wxWeakRef<DownloadDialog>& dialog,
                                        const std::optional<std::string>& installer_path, std::exception_ptr exc) {
    _update_downloading = false;
    // An installer that will not be launched (the window is closing) is not left behind either.
    if (installer_path && (exc || _close_requested)) {
        std::error_code ignored;
        std::filesystem::remove(*installer_path, ignored);
    }
    if (_closing_after_download()) return;
    _end_download_dialog(dialog);
    if (is_cancellation(exc)) {
        _log("Update " + version + " download cancelled.");
        return;
    }
    if (exc) {
        const std::string text = failure_text(exc);
        _log("Failed to download update " + version + ": " + text);
        wxMessageBox(wxString::FromUTF8("Failed to download update " + version + ".\n\n" + text), "Update Failed",
                     wxOK | wxICON_ERROR, this);
        return;
    }
    _launch_installer(version, *installer_path);
}

void MainFrame::_launch_installer(const std::string& version, const std::string& installer_path) {
    // The opener's answer can take a few seconds (and an opener may stay while the installer
    // runs): it is awaited on a thread of its own, and the answer comes back queued.
    std::thread([link = _worker_link(), version, installer_path] {
        try {
            std::optional<std::string> failure;
            try {
                platform::open_with_default_application(installer_path);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            link.run_on_gui([frame = link.frame, version, installer_path, failure] {
                frame->_report_installer_launch(version, installer_path, failure);
            });
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }).detach();
}

void MainFrame::_report_installer_launch(const std::string& version, const std::string& installer_path,
                                         const std::optional<std::string>& failure) {
    if (failure) {
        _log("Failed to launch installer: " + *failure);
        wxMessageBox(wxString::FromUTF8("The update was downloaded but could not be launched automatically.\n\nInstaller: " +
                                        installer_path),
                     "Update Downloaded", wxOK | wxICON_WARNING, this);
        return;
    }
    _log("Update " + version + " downloaded and launched.");
    wxMessageBox("The update installer has been launched.", "Update Downloaded", wxOK | wxICON_INFORMATION, this);
}

}  // namespace quillmere
