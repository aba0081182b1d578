/*
 * Builds the shared pieces of the encoder dialog tests: sample records, a field-by-field
 * comparison, control helpers and the fixture. Each helper sets a control's value and then sends
 * the matching toolkit event through the control's own handlers. SetUp makes a frame holding a
 * text control that stands in for the encoder list, then the dialog, whose log and update
 * callbacks record into the fixture. edit_modally queues the test body before entering the modal
 * loop, so the body runs while the dialog is open. TearDown destroys the frame and requires an
 * empty log.
 */
#include "tests/dialogs/dialog_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <wx/button.h>

namespace quillmere::test {

namespace {

// Sets only what both encoder types share, always at constant bitrate; callers add the type's own
// fields.
EncoderConfigPtr make_encoder(const char* name, const char* type, const char* format, int bitrate_kbps) {
    auto encoder = std::make_shared<EncoderConfig>();
    encoder->name = name;
    encoder->encoder_type = type;
    encoder->format = format;
    encoder->bitrate_mode = "CBR";
    encoder->bitrate_kbps = bitrate_kbps;
    return encoder;
}

}  // namespace

EncoderConfigPtr remote_encoder() {
    auto encoder = make_encoder("Studio", "remote", "mp3", 128);
    encoder->server = "radio.example";
    encoder->port = 8010;
    encoder->mount = "/live";
    encoder->user = "dj";
    encoder->password = " secret ";
    return encoder;
}

EncoderConfigPtr local_encoder(const std::string& folder) {
    auto encoder = make_encoder("Archive", "local", "flac", 16);
    encoder->output_dir = folder;
    encoder->sample_rate = 48000;
    return encoder;
}

void expect_same_fields(const EncoderConfig& actual, const EncoderConfig& expected) {
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.encoder_type, expected.encoder_type);
    EXPECT_EQ(actual.format, expected.format);
    EXPECT_EQ(actual.bitrate_mode, expected.bitrate_mode);
    EXPECT_EQ(actual.bitrate_kbps, expected.bitrate_kbps);
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.stream_title, expected.stream_title);
    EXPECT_EQ(actual.stream_genre, expected.stream_genre);
    EXPECT_EQ(actual.stream_url, expected.stream_url);
    EXPECT_EQ(actual.vbr_quality, expected.vbr_quality);
    EXPECT_EQ(actual.sample_rate, expected.sample_rate);
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.server, expected.server);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.mount, expected.mount);
    EXPECT_EQ(actual.user, expected.user);
    EXPECT_EQ(actual.password, expected.password);
    EXPECT_EQ(actual.output_dir, expected.output_dir);
    EXPECT_EQ(actual.filename_pattern, expected.filename_pattern);
    EXPECT_EQ(actual.timestamp_format, expected.timestamp_format);
    EXPECT_EQ(actual.overwrite_existing, expected.overwrite_existing);
}

void type_into(wxTextCtrl* field, const wxString& text) {
    // ChangeValue plus one explicit event: exactly one change, whatever the port's SetValue does.
    field->ChangeValue(text);
    wxCommandEvent event(wxEVT_TEXT, field->GetId());
    event.SetEventObject(field);
    event.SetString(text);
    field->HandleWindowEvent(event);
}

void pick(wxChoice* choice, const wxString& text) {
    // Exact, case-sensitive label match; a failed ASSERT returns only from this helper, so the
    // calling test keeps going.
    const int index = choice->FindString(text, true);
    ASSERT_NE(index, wxNOT_FOUND) << "no item " << text << " in " << choice->GetName();
    // A programmatic SetSelection sends no wxEVT_CHOICE, so the event is built by hand carrying
    // both the index and the label.
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    event.SetString(text);
    choice->HandleWindowEvent(event);
}

void tick(wxCheckBox* box, bool checked) {
    // As with choices, SetValue alone does not notify the checkbox's handlers.
    box->SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(checked ? 1 : 0);
    box->HandleWindowEvent(event);
}

void click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

void click_with_mouse(wxWindow* window) {
    wxUIActionSimulator simulator;
    const wxRect area = window->GetScreenRect();
    // Moves to the centre of the window's screen rectangle and pumps, so the pointer has arrived
    // before the press. The focus wait is capped at five seconds and its result is ignored.
    simulator.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    pump_events();
    simulator.MouseClick();
    pump_until([window] { return window->HasFocus(); }, std::chrono::seconds(5));
}

void EncoderDialogFixture::SetUp() {
    // Errors that escaped earlier tests are dropped, so counts here cover this test only.
    test_app().escaped_errors.clear();
    frame = new wxFrame(nullptr, wxID_ANY, "Quillmere", wxPoint(40, 40), wxSize(560, 640));
    encoder_list = new wxTextCtrl(frame, wxID_ANY, "encoder list");
    frame->Show();
    dialog = new EncoderDialog(
        frame, [this](const std::string& message) { logged.push_back(message); },
        [this](const EncoderConfigPtr& encoder) {
            // The callback runs before the dialog closes.
            EXPECT_TRUE(dialog->IsModal());
            // Kept in call order so tests can check which record was passed and how many times.
            updates.push_back(encoder);
        });
    // Gives the frame and dialog time to be realised before the test touches them.
    pump_events(std::chrono::milliseconds(50));
}

void EncoderDialogFixture::TearDown() {
    frame->Destroy();  // takes the dialog with it
    // Destroy only schedules deletion; pumping carries it out before the next test builds a new
    // frame.
    pump_events(std::chrono::milliseconds(50));
    // The dialog reports through message boxes only; it never writes to the log.
    EXPECT_TRUE(logged.empty());
}

int EncoderDialogFixture::edit_modally(const EncoderConfigPtr& encoder, const std::function<void()>& while_open) {
    // The queued body runs inside edit_encoder's modal loop, then pump_until waits with its
    // default deadline for the dialog to leave modal state. If it stays modal,
    // EndModal(wxID_ABORT) lets edit_encoder return.
    dialog->CallAfter([this, while_open] {
        while_open();
        if (!pump_until([this] { return !dialog->IsModal(); })) {
            ADD_FAILURE() << "the dialog did not close";
            dialog->EndModal(wxID_ABORT);
        }
    });
    // The result is the modal code, such as wxID_OK after the OK button or wxID_ABORT from the
    // fallback above.
    return dialog->edit_encoder(encoder, encoder_list);
}

void EncoderDialogFixture::save_screenshot(const std::string& file_name) {
    pump_events(std::chrono::milliseconds(300));  // let it paint
    const wxRect area = dialog->GetScreenRect();
    const std::string path = (std::filesystem::current_path() / file_name).string();
    // Crops the root window to WIDTHxHEIGHT+LEFT+TOP of the dialog, for example 400x300+40+60,
    // with the path single-quoted for the shell.
    const std::string command = "import -window root -crop " + std::to_string(area.GetWidth()) + "x" +
                                std::to_string(area.GetHeight()) + "+" + std::to_string(area.GetLeft()) + "+" +
                                std::to_string(area.GetTop()) + " '" + path + "'";
    // A non-zero exit status stops the method before the file size is checked.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(std::filesystem::file_size(path) > 0);
    std::printf("screenshot: %s\n", path.c_str());
}

}  // namespace quillmere::test
