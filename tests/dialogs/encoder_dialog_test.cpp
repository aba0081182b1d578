// The encoder settings dialog on a real X server: construction, the edit cycle,
// validation and the format-dependent choices.

#include <functional>

#include <gmock/gmock.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "engine/app_info.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/dialogs/case_names.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {
namespace {

using EncoderDialogTest = EncoderDialogFixture;

// Drives the encoder settings dialog on a live display as a user would, then checks both its
// widgets and the working copy it keeps. Each test gets a dialog from EncoderDialogFixture.
// set_encoder fills the form and a working copy from a record, each control edit updates that
// copy, and only OK writes the copy back into the caller's own record and passes that record to
// the update callback. Two parameterised suites cover the checks OK makes, where the first failing
// field of the active type gets the warning and the focus, and how bitrate, quality and
// sample-rate selections carry across type, format and mode switches. Small helpers read choice
// items and whole-text selection and build the validation table's edits and field lookups.
std::vector<wxString> items_of(wxChoice* choice) {
    std::vector<wxString> items;
    // Reads the items in display order, so ElementsAre also checks the order the choice offers
    // them in.
    for (unsigned int i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
    return items;
}

// Passes only when the selection starts at 0 and ends at GetLastPosition, so a selection that
// stops short of the end fails.
bool text_selected_whole(wxTextCtrl* field) {
    long from = 0;
    long to = 0;
    field->GetSelection(&from, &to);
    return from == 0 && to == field->GetLastPosition();
}

// Runs before any set_encoder call: no record is loaded and no working copy exists yet, so every
// control still shows its construction default.
TEST_F(EncoderDialogTest, StartsHiddenWithTheInitialValues) {
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetTitle(), "Encoder Settings");
    EXPECT_EQ(dialog->GetSize(), wxSize(720, 560));
    EXPECT_EQ(dialog->edited_encoder(), nullptr);
    EXPECT_FALSE(dialog->working_copy().has_value());

    // The type starts as Remote, which is why the format list has five entries and lacks the WAV
    // that the Local type adds later.
    EXPECT_EQ(dialog->enc_type_choice->GetStringSelection(), "Remote");
    EXPECT_THAT(items_of(dialog->format_choice), testing::ElementsAre("AAC", "FLAC", "MP3", "OGG (Vorbis)", "OGG (Opus)"));
    EXPECT_EQ(dialog->format_choice->GetStringSelection(), "AAC");
    // CBR, "16" and "8000" are the first items of their lists; ClearingShowsTheEmptyForm relies on
    // the same index-0 selections.
    EXPECT_EQ(dialog->bitrate_mode_choice->GetStringSelection(), "CBR");
    EXPECT_EQ(dialog->bitrate_choice->GetStringSelection(), "16");
    // GetLabel keeps the '&' accelerator marker. The label set at construction carries it, and the
    // labels written by later mode switches, checked in the SwitchCase table, do not.
    EXPECT_EQ(dialog->bitrate_label->GetLabel(), "Bitrate (&kbps)");
    EXPECT_EQ(dialog->sample_rate_choice->GetStringSelection(), "8000");
    EXPECT_EQ(dialog->sample_rate_choice->GetCount(), 8u);
    EXPECT_THAT(items_of(dialog->channels_choice), testing::ElementsAre("Mono", "Stereo"));
    EXPECT_EQ(dialog->channels_choice->GetStringSelection(), "Mono");

    EXPECT_EQ(dialog->enc_name_ctrl->GetValue(), "");
    EXPECT_EQ(dialog->remote_port_ctrl->GetValue(), "8000");
    EXPECT_EQ(dialog->remote_mount_ctrl->GetValue(), "/stream");
    EXPECT_EQ(dialog->remote_user_ctrl->GetValue(), "source");
    EXPECT_EQ(dialog->remote_title_ctrl->GetValue(), "Quillmere");
    EXPECT_EQ(dialog->remote_genre_ctrl->GetValue(), "Sound");
    // Checked against both APP_WEBSITE and the EncoderConfig default, so the form default and the
    // record default cannot drift apart.
    EXPECT_EQ(dialog->remote_url_ctrl->GetValue(), APP_WEBSITE);
    EXPECT_EQ(dialog->remote_url_ctrl->GetValue(), EncoderConfig{}.stream_url);
    EXPECT_TRUE(dialog->remote_password_ctrl->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(dialog->local_pattern_ctrl->GetValue(), "{ts}_{name}");
    EXPECT_EQ(dialog->local_timestamp_ctrl->GetValue(), "YYYY-MM-DD_HH-mm-ss");
    // The preview stays empty until a record is loaded, and it is read-only because it is computed
    // rather than typed.
    EXPECT_EQ(dialog->local_preview_ctrl->GetValue(), "");
    EXPECT_FALSE(dialog->local_preview_ctrl->IsEditable());
    EXPECT_FALSE(dialog->local_overwrite_chk->GetValue());
    EXPECT_EQ(dialog->ok_btn->GetId(), wxID_OK);
    EXPECT_EQ(dialog->cancel_btn->GetId(), wxID_CANCEL);
    // IsThisEnabled reads the button's own flag, regardless of whether its parent is enabled.
    EXPECT_TRUE(dialog->ok_btn->IsThisEnabled());
}

// Each of these fourteen labels is given its plain field name as its window name, so
// FindWindowByName finds it even when the visible label carries an accelerator.
TEST_F(EncoderDialogTest, NamesHintsAndLabelsForScreenReaders) {
    for (const char* name : {"Name", "Type", "Format", "Bitrate mode", "Sample rate", "Channels", "Server", "Port",
                             "Mount", "User", "Password", "Stream title", "Genre", "URL"}) {
        auto* label = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName(name, dialog));
        ASSERT_NE(label, nullptr) << name;
    }
    // The window name and the label text differ: the Port label shows "&Port", while the URL label
    // has no accelerator.
    auto* port_label = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("Port", dialog));
    EXPECT_EQ(port_label->GetLabel(), "&Port");
    EXPECT_EQ(dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("URL", dialog))->GetLabel(), "URL");
    // The bitrate label and the local-row labels keep wxStaticText's default name, so they have to
    // be found by their label text.
    EXPECT_EQ(dialog->bitrate_label->GetName(), wxStaticTextNameStr);
    for (const char* label : {"&Folder", "Filename &pattern", "&Timestamp format", "Pre&view"}) {
        bool found = false;
        // Searches only the direct children of the dialog's first child window, so a label nested
        // deeper would not be found.
        for (wxWindow* child : dialog->GetChildren().front()->GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child); text != nullptr && text->GetLabel() == label) {
                found = true;
                EXPECT_EQ(text->GetName(), wxStaticTextNameStr) << label;
            }
        }
        EXPECT_TRUE(found) << label;
    }
    // The read-only preview is told apart by a descriptive window name rather than by a
    // neighbouring label.
    EXPECT_EQ(dialog->local_preview_ctrl->GetName(), "Output filename preview");
    EXPECT_EQ(dialog->enc_name_ctrl->GetHint(), "A short name announced in the encoder list");
    EXPECT_EQ(dialog->remote_mount_ctrl->GetHint(), "/stream");
    EXPECT_EQ(dialog->local_pattern_ctrl->GetHint(), "Use {ts}, {name}, {seq}, {format}, {sr}, or {ch}");
    EXPECT_EQ(dialog->local_timestamp_ctrl->GetHint(), "Example: YYYY-MM-DD_HH-mm-ss");
}

// Loading shares the caller's pointer and copies all its fields into the working copy; nothing in
// the record is normalised.
TEST_F(EncoderDialogTest, LoadingShowsTheRecordAndLeavesTheWorkingCopyAlone) {
    auto encoder = remote_encoder();
    encoder->format = "mp3";
    encoder->bitrate_mode = "VBR";
    encoder->vbr_quality = 2;
    encoder->sample_rate = 11025;
    encoder->stream_genre = " Jazz ";  // untrimmed in the record: loading must not trim it
    encoder->enabled = false;
    dialog->set_encoder(encoder);

    EXPECT_EQ(dialog->edited_encoder(), encoder);
    ASSERT_TRUE(dialog->working_copy().has_value());
    expect_same_fields(*dialog->working_copy(), *encoder);
    EXPECT_EQ(dialog->enc_name_ctrl->GetValue(), "Studio");
    EXPECT_EQ(dialog->format_choice->GetStringSelection(), "MP3");
    EXPECT_EQ(dialog->bitrate_mode_choice->GetStringSelection(), "VBR");
    // In VBR mode the bitrate row is relabelled "Quality" and lists quality levels, so the stored
    // vbr_quality 2 is what gets selected.
    EXPECT_EQ(dialog->bitrate_label->GetLabel(), "Quality");
    EXPECT_EQ(dialog->bitrate_choice->GetStringSelection(), "2");
    EXPECT_EQ(dialog->sample_rate_choice->GetStringSelection(), "11025");
    EXPECT_EQ(dialog->channels_choice->GetStringSelection(), "Stereo");
    EXPECT_EQ(dialog->remote_port_ctrl->GetValue(), "8010");
    // The password is shown with its surrounding spaces, in line with how typed passwords are
    // stored untrimmed.
    EXPECT_EQ(dialog->remote_password_ctrl->GetValue(), " secret ");
    // The static_cast picks wxSizer::IsShown(size_t); a bare 0 would be ambiguous with the
    // wxWindow* and wxSizer* overloads.
    EXPECT_TRUE(dialog->remote_box->IsShown(static_cast<size_t>(0)));
    EXPECT_TRUE(dialog->remote_server_ctrl->IsShown());
    EXPECT_FALSE(dialog->local_folder_ctrl->IsShown());
    // The preview is worked out for remote encoders too.
    EXPECT_THAT(dialog->local_preview_ctrl->GetValue().utf8_string(), testing::EndsWith("_Studio.mp3"));
}

// The rows run in order and build on each other. A blank name or an unparsable port keeps the
// value the previous row stored: "   " leaves "Studio B", and "abc" or "" leaves 8001. Every field
// except the password is trimmed.
TEST_F(EncoderDialogTest, EveryBoundControlReachesTheWorkingCopy) {
    test::TempDir dir;
    dialog->set_encoder(remote_encoder());
    // A lambda rather than a reference, so each call reads the working copy as it is after the
    // latest keystroke.
    const auto& working = [this]() -> const EncoderConfig& { return *dialog->working_copy(); };

    struct TextCase {
        wxTextCtrl* field;
        wxString typed;
        // Evaluated only after the text has been typed; the row's expected string is compared
        // against it.
        std::function<std::string()> stored;
        std::string expected;
    };
    const std::vector<TextCase> text_cases = {
        {dialog->enc_name_ctrl, "  Studio B  ", [&] { return working().name; }, "Studio B"},
        {dialog->enc_name_ctrl, "   ", [&] { return working().name; }, "Studio B"},
        {dialog->remote_server_ctrl, " icecast.local ", [&] { return working().server; }, "icecast.local"},
        {dialog->remote_port_ctrl, " 8001 ", [&] { return std::to_string(working().port); }, "8001"},
        {dialog->remote_port_ctrl, "abc", [&] { return std::to_string(working().port); }, "8001"},
        {dialog->remote_port_ctrl, "", [&] { return std::to_string(working().port); }, "8001"},
        {dialog->remote_port_ctrl, "+8002", [&] { return std::to_string(working().port); }, "8002"},
        {dialog->remote_mount_ctrl, " /m ", [&] { return working().mount; }, "/m"},
        {dialog->remote_user_ctrl, " u ", [&] { return working().user; }, "u"},
        {dialog->remote_password_ctrl, "  p w  ", [&] { return working().password; }, "  p w  "},
        {dialog->remote_title_ctrl, " T ", [&] { return working().stream_title; }, "T"},
        {dialog->remote_genre_ctrl, " G ", [&] { return working().stream_genre; }, "G"},
        {dialog->remote_url_ctrl, " http://x/ ", [&] { return working().stream_url; }, "http://x/"},
        {dialog->local_folder_ctrl, " " + dir.path().string() + " ", [&] { return working().output_dir; },
         dir.path().string()},
        {dialog->local_pattern_ctrl, " {name} ", [&] { return working().filename_pattern; }, "{name}"},
        {dialog->local_pattern_ctrl, "  ", [&] { return working().filename_pattern; }, "{name}"},
        {dialog->local_timestamp_ctrl, " HHmm ", [&] { return working().timestamp_format; }, "HHmm"},
        {dialog->local_timestamp_ctrl, "", [&] { return working().timestamp_format; }, "HHmm"},
    };
    // The streamed typed text tells which row failed, since the same field appears in several
    // rows.
    for (const TextCase& c : text_cases) {
        type_into(c.field, c.typed);
        EXPECT_EQ(c.stored(), c.expected) << "typed \"" << c.typed << "\"";
    }
    // The last keystroke refreshed the preview with everything typed so far.
    EXPECT_EQ(dialog->local_preview_ctrl->GetValue(), wxString::FromUTF8((dir.path() / "Studio B.mp3").string()));

    // Choice labels are parsed into numbers: "320" becomes 320 kbps and "22050" becomes 22050 Hz,
    // while "Mono" maps to 1 channel.
    pick(dialog->bitrate_choice, "320");
    EXPECT_EQ(working().bitrate_kbps, 320);
    pick(dialog->sample_rate_choice, "22050");
    EXPECT_EQ(working().sample_rate, 22050);
    pick(dialog->channels_choice, "Mono");
    EXPECT_EQ(working().channels, 1);
    tick(dialog->local_overwrite_chk, true);
    EXPECT_TRUE(working().overwrite_existing);
}

// _read_int trims outer whitespace and takes one leading sign, so " 8001 " gives 8001 and "+5"
// gives 5. Inner spaces, trailing letters, a lone sign or a decimal point return the fallback
// instead.
TEST_F(EncoderDialogTest, ReadIntAcceptsWhatAUserTypesAroundANumber) {
    EXPECT_EQ(EncoderDialog::_read_int(" 8001 ", 1), 8001);
    EXPECT_EQ(EncoderDialog::_read_int("-1", 1), -1);
    EXPECT_EQ(EncoderDialog::_read_int("+5", 1), 5);
    for (const char* text : {"", " ", "abc", "80 01", "8001x", "+", "1.5"}) {
        EXPECT_EQ(EncoderDialog::_read_int(text, 42), 42) << text;
    }
    // Too large for an int: still a number, and one that fails the port range check.
    EXPECT_GT(EncoderDialog::_read_int("99999999999999999999", 42), 65535);
}

// One row of the OK-time validation table: the edit to make, the warning expected, and the field
// expected to hold the focus.
struct ValidationCase {
    const char* what;
    std::function<void(EncoderDialog&)> edit;  // done to the open dialog before OK
    std::string message;                       // empty: OK succeeds
    // Empty when the message is empty; on_message never fires in that case, so the empty function
    // is never called.
    std::function<wxTextCtrl*(EncoderDialog&)> blamed;
};

// Shown in test names and failures instead of the raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* out) {
    *out << c.what;
}

// Combines the dialog fixture with the ValidationCase parameter.
class EncoderDialogValidation : public EncoderDialogFixture, public testing::WithParamInterface<ValidationCase> {};

// The edit is made with the dialog open, then OK is clicked. On a refusal, on_message checks focus
// and selection while the warning is up; the test then cancels and confirms the record is
// unchanged.
TEST_P(EncoderDialogValidation, BlamesTheFirstFailingFieldOfTheType) {
    const ValidationCase& c = GetParam();
    auto encoder = remote_encoder();
    // The snapshot proves afterwards that a refused OK wrote nothing into the caller's record.
    const EncoderConfig before = *encoder;
    bool focus_checked = false;
    const int result = edit_modally(encoder, [&] {
        c.edit(*dialog);
        // The count is taken after the edit, so exactly one new question, raised by this OK, is
        // demanded.
        const std::size_t asked_before = answerer.questions.size();
        answerer.on_message = [&](const ModalAnswerer::Question&) {
            // While the warning is up the blamed field already has the focus and its text is selected.
            wxTextCtrl* blamed = c.blamed(*dialog);
            EXPECT_EQ(wxWindow::FindFocus(), blamed);
            EXPECT_TRUE(text_selected_whole(blamed));
            focus_checked = true;
        };
        click(dialog->ok_btn);
        // On success OK has already ended the modal run, so there is nothing left to close.
        if (c.message.empty()) return;
        ASSERT_EQ(answerer.questions.size(), asked_before + 1);
        EXPECT_EQ(answerer.questions.back().text, c.message);
        EXPECT_EQ(answerer.questions.back().caption, "Encoder Settings");
        EXPECT_TRUE(answerer.questions.back().style & wxICON_WARNING);
        // A refused OK leaves the dialog modal, so Cancel is needed to end edit_modally.
        EXPECT_TRUE(dialog->IsModal()) << "a failed validation keeps the dialog open";
        click(dialog->cancel_btn);
    });
    // Success means exactly one update and no warning; a refusal means no update and the record
    // unchanged.
    if (c.message.empty()) {
        EXPECT_EQ(result, wxID_OK) << c.what;
        EXPECT_TRUE(answerer.questions.empty());
        EXPECT_EQ(updates.size(), 1u);
    } else {
        EXPECT_EQ(result, wxID_CANCEL) << c.what;
        EXPECT_TRUE(focus_checked);
        EXPECT_TRUE(updates.empty());
        expect_same_fields(*encoder, before);
    }
}

// The instantiation table is built before any dialog exists, so the blamed control is looked up by
// member pointer on the live dialog when the check runs.
std::function<wxTextCtrl*(EncoderDialog&)> field(wxTextCtrl* EncoderDialog::*member) {
    return [member](EncoderDialog& d) { return d.*member; };
}

// The text is a string literal with static storage, so capturing the pointer stays valid whenever
// the edit runs.
std::function<void(EncoderDialog&)> typing(wxTextCtrl* EncoderDialog::*member, const char* text) {
    return [member, text](EncoderDialog& d) { type_into(d.*member, text); };
}

// Runs a then b. The two-field rows use this to show which failure wins when both are present.
std::function<void(EncoderDialog&)> both(std::function<void(EncoderDialog&)> a, std::function<void(EncoderDialog&)> b) {
    return [a, b](EncoderDialog& d) {
        a(d);
        b(d);
    };
}

// Short aliases for the text-control member pointers used in the validation table.
const auto SERVER = &EncoderDialog::remote_server_ctrl;
const auto PORT = &EncoderDialog::remote_port_ctrl;
const auto MOUNT = &EncoderDialog::remote_mount_ctrl;
const auto USER = &EncoderDialog::remote_user_ctrl;
const auto FOLDER = &EncoderDialog::local_folder_ctrl;
const auto NAME = &EncoderDialog::enc_name_ctrl;
const auto PASSWORD = &EncoderDialog::remote_password_ctrl;
const auto TITLE = &EncoderDialog::remote_title_ctrl;

// The port must lie in 1..65535 inclusive, but "abc" keeps the stored 8010 and so passes, just as
// a cleared name keeps the old one. Blank fields are reported before control characters, in the
// order server, mount, user. Bytes above 0x7f are not treated as control characters. Switching to
// Local skips the blank server and asks for the folder instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderDialogValidation,
    testing::Values(
        ValidationCase{"port 0", typing(PORT, "0"), "Enter a port between 1 and 65535.", field(PORT)},
        ValidationCase{"port -1", typing(PORT, "-1"), "Enter a port between 1 and 65535.", field(PORT)},
        ValidationCase{"port 70000", typing(PORT, "70000"), "Enter a port between 1 and 65535.", field(PORT)},
        ValidationCase{"port 65535", typing(PORT, "65535"), "", {}},
        ValidationCase{"port 1", typing(PORT, "1"), "", {}},
        ValidationCase{"port abc keeps the old one", typing(PORT, "abc"), "", {}},
        ValidationCase{"cleared name keeps the old one", typing(NAME, ""), "", {}},
        ValidationCase{"server before mount", both(typing(SERVER, " "), typing(MOUNT, "")),
                       "Enter a server name for the remote encoder.", field(SERVER)},
        ValidationCase{"mount", typing(MOUNT, "  "), "Enter a mount path for the remote encoder.", field(MOUNT)},
        ValidationCase{"user", typing(USER, ""), "Enter a username for the remote encoder.", field(USER)},
        ValidationCase{"colon in the user", typing(USER, "dj:night"),
                       "Remove the ':' from the username: the server's login cannot take it.", field(USER)},
        ValidationCase{"line break typed into the title", typing(TITLE, "Legit\r\nIce-Description: INJECTED"),
                       "Remove the line breaks and other control characters from the stream title.", field(TITLE)},
        ValidationCase{"tab typed into the password", typing(PASSWORD, "pass\tword"),
                       "Remove the line breaks and other control characters from the password.", field(PASSWORD)},
        ValidationCase{"empty mount before the control character", both(typing(TITLE, "a\x7f"), typing(MOUNT, "")),
                       "Enter a mount path for the remote encoder.", field(MOUNT)},
        ValidationCase{"beyond ASCII is no control character", typing(TITLE, "Caf\xc3\xa9 \xe2\x80\xa8"), "", {}},
        ValidationCase{"local checks only the local rows",
                       both(typing(SERVER, ""), [](EncoderDialog& d) { pick(d.enc_type_choice, "Local"); }),
                       "Choose an output folder for the local encoder.", field(FOLDER)}),
    case_name<ValidationCase>);

// A settings file edited by hand reaches the dialog with the control character in place;
// OK without a change names the field that holds it.
TEST_F(EncoderDialogTest, StoredControlCharacterIsNamedByItsField) {
    // Pairs a record field with the control that shows it and the wording the warning uses for it.
    struct Case {
        std::string EncoderConfig::*member;
        wxTextCtrl* EncoderDialog::*control;
        const char* label;
    };
    const Case cases[] = {
        {&EncoderConfig::server, &EncoderDialog::remote_server_ctrl, "server name"},
        {&EncoderConfig::mount, &EncoderDialog::remote_mount_ctrl, "mount path"},
        {&EncoderConfig::user, &EncoderDialog::remote_user_ctrl, "username"},
        {&EncoderConfig::password, &EncoderDialog::remote_password_ctrl, "password"},
        {&EncoderConfig::stream_title, &EncoderDialog::remote_title_ctrl, "stream title"},
        {&EncoderConfig::stream_genre, &EncoderDialog::remote_genre_ctrl, "stream genre"},
        {&EncoderConfig::stream_url, &EncoderDialog::remote_url_ctrl, "stream URL"},
    };
    // Each pass plants the same line break in one remote field and presses OK without touching
    // anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The answerer is shared across the passes, so it is emptied to let each pass demand
        // exactly one question.
        answerer.questions.clear();
        auto encoder = remote_encoder();
        (*encoder).*c.member += "\r\nIce-Description: INJECTED";
        const EncoderConfig before = *encoder;
        const int result = edit_modally(encoder, [&] {
            click(dialog->ok_btn);
            ASSERT_EQ(answerer.questions.size(), 1u);
            EXPECT_EQ(answerer.questions[0].text,
                      std::string("Remove the line breaks and other control characters from the ") + c.label + ".");
            // The focus lands on the control showing the offending field, even though the user
            // never edited it.
            EXPECT_EQ(wxWindow::FindFocus(), (*dialog).*c.control);
            click(dialog->cancel_btn);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        expect_same_fields(*encoder, before);
    }
    // None of the seven refused OKs reported an update.
    EXPECT_TRUE(updates.empty());

    // A local encoder sends none of them: its hidden remote rows are not examined.
    auto local = local_encoder("/rec");
    // A local encoder's stream title is not checked, so OK passes even though the title holds a
    // newline.
    local->stream_title = "two\nlines";
    EXPECT_EQ(edit_modally(local, [&] { click(dialog->ok_btn); }), wxID_OK);
}

// Typing a blank name keeps the previous name, as the text cases show, so only a record loaded
// with a blank name can reach this warning.
TEST_F(EncoderDialogTest, BlankStoredNameIsTheOnlyWayToTheNameWarning) {
    auto encoder = remote_encoder();
    encoder->name = "  ";
    edit_modally(encoder, [&] {
        click(dialog->ok_btn);
        ASSERT_EQ(answerer.questions.size(), 1u);
        EXPECT_EQ(answerer.questions[0].text, "Enter a name for this encoder.");
        EXPECT_EQ(wxWindow::FindFocus(), dialog->enc_name_ctrl);
        // After the refusal the dialog is still open; the typed name is trimmed to "Fresh" and the
        // second OK succeeds.
        type_into(dialog->enc_name_ctrl, " Fresh ");
        click(dialog->ok_btn);
    });
    EXPECT_EQ(encoder->name, "Fresh");
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(EncoderDialogTest, OkWritesTwentyFieldsIntoTheCallersRecordAndReportsItOnce) {
    test::TempDir dir;
    auto encoder = remote_encoder();
    encoder->enabled = false;
    // An equal copy held in a different object. Its name is still "Studio" afterwards, which
    // proves OK writes through the caller's pointer.
    EncoderConfigPtr same_fields_other_record = std::make_shared<EncoderConfig>(*encoder);
    const int result = edit_modally(encoder, [&] {
        type_into(dialog->enc_name_ctrl, "Renamed");
        // Switching to Local before changing the format makes the local list apply; the Vorbis
        // quality list offers "10 (highest)".
        pick(dialog->enc_type_choice, "Local");
        pick(dialog->format_choice, "OGG (Vorbis)");
        pick(dialog->bitrate_mode_choice, "VBR");
        pick(dialog->bitrate_choice, "10 (highest)");
        type_into(dialog->local_folder_ctrl, dir.path().string());
        tick(dialog->local_overwrite_chk, true);
        click(dialog->ok_btn);
    });
    EXPECT_EQ(result, wxID_OK);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], encoder) << "the caller's very record, not the working copy";
    EXPECT_EQ(encoder->name, "Renamed");
    EXPECT_EQ(encoder->encoder_type, "local");
    EXPECT_EQ(encoder->format, "ogg-vorbis");
    EXPECT_EQ(encoder->bitrate_mode, "VBR");
    EXPECT_EQ(encoder->vbr_quality, 10);
    // VBR mode writes only vbr_quality, so the CBR bitrate of 128 survives for a later switch
    // back.
    EXPECT_EQ(encoder->bitrate_kbps, 128) << "the other mode's setting is kept";
    EXPECT_EQ(encoder->sample_rate, 44100);
    EXPECT_EQ(encoder->output_dir, dir.path().string());
    EXPECT_TRUE(encoder->overwrite_existing);
    // The password keeps its spaces, as it was stored.
    EXPECT_EQ(encoder->server, "radio.example") << "remote fields are written whatever the type";
    EXPECT_EQ(encoder->password, " secret ");
    EXPECT_FALSE(encoder->enabled) << "enabled belongs to the encoder list";
    EXPECT_EQ(same_fields_other_record->name, "Studio");
    // After OK, focus returns to the encoder list.
    EXPECT_EQ(wxWindow::FindFocus(), encoder_list) << "focus goes back to the list";
}

// Each way out closes the dialog after unsaved edits. The record, the update list and the focus
// return are checked after every one.
TEST_F(EncoderDialogTest, CancelEscapeAndCloseBoxWriteNothing) {
    auto encoder = remote_encoder();
    const EncoderConfig before = *encoder;
    const std::vector<std::pair<const char*, std::function<void()>>> ways_out = {
        {"Cancel button", [&] { click(dialog->cancel_btn); }},
        {"close box", [&] { dialog->Close(); }},
        {"Escape key",
         [&] {
             // A real mouse click gives keyboard focus to a field inside the dialog, so the
             // simulated Escape is delivered to the dialog.
             click_with_mouse(dialog->remote_server_ctrl);
             wxUIActionSimulator().Char(WXK_ESCAPE);
         }},
    };
    for (const auto& [how, close] : ways_out) {
        const int result = edit_modally(encoder, [&] {
            type_into(dialog->enc_name_ctrl, "Abandoned");
            type_into(dialog->remote_server_ctrl, "elsewhere");
            // Toggling the type back and forth switches the boxes, yet nothing reaches the record.
            pick(dialog->enc_type_choice, "Local");
            pick(dialog->enc_type_choice, "Remote");
            close();
        });
        EXPECT_EQ(result, wxID_CANCEL) << how;
        expect_same_fields(*encoder, before);
        EXPECT_TRUE(updates.empty()) << how;
        EXPECT_EQ(wxWindow::FindFocus(), encoder_list) << how;
    }
    // The next edit starts from the record, not from the abandoned edits.
    dialog->set_encoder(encoder);
    EXPECT_EQ(dialog->enc_name_ctrl->GetValue(), "Studio");
    EXPECT_EQ(dialog->remote_server_ctrl->GetValue(), "radio.example");
    // The form shows the record's mp3 again, not the last type or format shown.
    EXPECT_EQ(dialog->format_choice->GetStringSelection(), "MP3");
}

// Uses simulated keystrokes rather than SetValue. The events arrive asynchronously, so pump_until
// processes events until the expected state appears.
TEST_F(EncoderDialogTest, RealKeysTypeIntoAFieldAndEnterPressesOk) {
    auto encoder = remote_encoder();
    const int result = edit_modally(encoder, [&] {
        // Select the name with the keyboard and type over it.
        click_with_mouse(dialog->enc_name_ctrl);
        wxUIActionSimulator simulator;
        simulator.Char('a', wxMOD_CONTROL);
        // Without a whole selection the typed text would be appended to "Studio", which is why
        // this is an ASSERT.
        ASSERT_TRUE(pump_until([&] { return text_selected_whole(dialog->enc_name_ctrl); }));
        simulator.Text("Night Show");
        // The result is not asserted here; the EXPECT on the next line reports a timeout with the
        // actual name.
        pump_until([&] { return dialog->working_copy()->name == "Night Show"; });
        EXPECT_EQ(dialog->working_copy()->name, "Night Show");
        // Enter activates the OK button, so the run ends with wxID_OK.
        simulator.Char(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(encoder->name, "Night Show");
    EXPECT_EQ(updates.size(), 1u);
}

// The second argument to edit_encoder is the window that gets the focus back. Here it is destroyed
// while the dialog is still open, and the edit must still end normally.
TEST_F(EncoderDialogTest, FocusGoesBackOnlyToAWindowThatStillExists) {
    auto* doomed = new wxTextCtrl(frame, wxID_ANY, "doomed");
    // CallAfter queues the lambda until the modal loop handles events, so it runs with the dialog
    // open.
    dialog->CallAfter([&] {
        doomed->Destroy();
        click(dialog->cancel_btn);
    });
    EXPECT_EQ(dialog->edit_encoder(remote_encoder(), doomed), wxID_CANCEL);
}

TEST_F(EncoderDialogTest, ARecordTheListDropsStaysValidForTheDialog) {
    // The main window's list lets go of the record while the dialog still refers to it:
    // OK must still write into that same object and report it, never into freed memory.
    auto encoder = remote_encoder();
    // The raw address lets the test compare identity after its own shared_ptr has been reset.
    EncoderConfig* const record = encoder.get();
    dialog->CallAfter([&] {
        // Drops the test's reference while the dialog is open. The record's address still matches
        // what OK reports.
        encoder.reset();
        type_into(dialog->enc_name_ctrl, "Kept");
        click(dialog->ok_btn);
    });
    EXPECT_EQ(dialog->edit_encoder(encoder), wxID_OK);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].get(), record);
    EXPECT_EQ(updates[0]->name, "Kept");
}

// Pressing OK with no record loaded ends like Cancel: no update is reported and no warning is
// shown.
TEST_F(EncoderDialogTest, OkWithNothingLoadedEndsLikeCancel) {
    const int result = edit_modally(nullptr, [&] { click(dialog->ok_btn); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(answerer.questions.empty());
}

// Builds its own dialog whose update callback throws. The record has already been written by then,
// the exception propagates, and the dialog stays modal.
TEST_F(EncoderDialogTest, AFailingUpdateCallbackLeavesTheRecordWrittenAndTheDialogOpen) {
    auto encoder = remote_encoder();
    EncoderDialog throwing(frame, {}, [](const EncoderConfigPtr&) { throw std::runtime_error("save failed"); });
    throwing.CallAfter([&] {
        type_into(throwing.enc_name_ctrl, "Written");
        // on_ok is called directly, so the exception reaches EXPECT_THROW instead of passing
        // through the event loop.
        EXPECT_THROW(throwing.on_ok(), std::runtime_error);
        EXPECT_TRUE(throwing.IsModal());
        click(throwing.cancel_btn);
    });
    EXPECT_EQ(throwing.edit_encoder(encoder), wxID_CANCEL);
    EXPECT_EQ(encoder->name, "Written");
}

// Clearing empties the plain fields but puts the title, genre, URL, pattern and timestamp back to
// their defaults, and every choice back to index 0.
TEST_F(EncoderDialogTest, ClearingShowsTheEmptyForm) {
    dialog->set_encoder(local_encoder("/tmp"));
    pick(dialog->format_choice, "MP3");
    dialog->set_encoder(nullptr);
    EXPECT_EQ(dialog->edited_encoder(), nullptr);
    for (wxTextCtrl* field : {dialog->enc_name_ctrl, dialog->remote_server_ctrl, dialog->remote_port_ctrl,
                              dialog->remote_mount_ctrl, dialog->remote_user_ctrl, dialog->remote_password_ctrl,
                              dialog->local_folder_ctrl, dialog->local_preview_ctrl}) {
        EXPECT_EQ(field->GetValue(), "");
    }
    EXPECT_EQ(dialog->remote_title_ctrl->GetValue(), "Quillmere");
    EXPECT_EQ(dialog->remote_genre_ctrl->GetValue(), "Sound");
    EXPECT_EQ(dialog->remote_url_ctrl->GetValue(), APP_WEBSITE);
    EXPECT_EQ(dialog->local_pattern_ctrl->GetValue(), "{ts}_{name}");
    EXPECT_EQ(dialog->local_timestamp_ctrl->GetValue(), "YYYY-MM-DD_HH-mm-ss");
    EXPECT_FALSE(dialog->local_overwrite_chk->GetValue());
    for (wxChoice* choice : {dialog->enc_type_choice, dialog->format_choice, dialog->bitrate_mode_choice,
                             dialog->bitrate_choice, dialog->sample_rate_choice, dialog->channels_choice}) {
        // Index 0 gives the same selections as at construction: Remote, AAC, CBR, "16" and "8000".
        EXPECT_EQ(choice->GetSelection(), 0);
    }
    // The local list stays (item lists are not rebuilt), and the remote box is back.
    EXPECT_EQ(dialog->enc_type_choice->GetStringSelection(), "Remote");
    EXPECT_TRUE(dialog->remote_server_ctrl->IsShown());
    EXPECT_FALSE(dialog->local_folder_ctrl->IsShown());
}

// Fields typed while the remote box is visible survive a trip through Local and back, and OK
// writes them.
TEST_F(EncoderDialogTest, TypeSwitchKeepsEveryRemoteFieldTyped) {
    auto encoder = remote_encoder();
    edit_modally(encoder, [&] {
        type_into(dialog->remote_server_ctrl, "new.example");
        type_into(dialog->remote_port_ctrl, "9000");
        type_into(dialog->remote_mount_ctrl, "/new");
        type_into(dialog->remote_user_ctrl, "someone");
        type_into(dialog->remote_password_ctrl, "pw");
        pick(dialog->enc_type_choice, "Local");
        EXPECT_FALSE(dialog->remote_server_ctrl->IsShown());
        EXPECT_TRUE(dialog->local_folder_ctrl->IsShown());
        // The working copy's type follows the choice at once, not only when OK is pressed.
        EXPECT_EQ(dialog->working_copy()->encoder_type, "local");
        pick(dialog->enc_type_choice, "Remote");
        EXPECT_TRUE(dialog->remote_server_ctrl->IsShown());
        click(dialog->ok_btn);
    });
    EXPECT_EQ(encoder->encoder_type, "remote");
    EXPECT_EQ(encoder->server, "new.example");
    EXPECT_EQ(encoder->port, 9000);
    EXPECT_EQ(encoder->mount, "/new");
    EXPECT_EQ(encoder->user, "someone");
    EXPECT_EQ(encoder->password, "pw");
}

// A settings file edited by hand can hold values no choice offers. They are shown as no
// selection, never quietly replaced, and OK names the field until the user picks a value.
TEST_F(EncoderDialogTest, StoredValueNoChoiceOffersIsShownUnselectedAndNamedByOk) {
    // One stored value that no list offers: where to plant it, which choice must show it
    // unselected, the warning text, and the item that makes OK succeed.
    struct Case {
        const char* what;
        std::function<void(EncoderConfig&)> change;
        wxChoice* EncoderDialog::*choice;
        std::string message;
        wxString pick;
    };
    const std::vector<Case> cases = {
        {"six channels", [](EncoderConfig& r) { r.channels = 6; }, &EncoderDialog::channels_choice,
         "Choose the channels from its list: the stored value 6 is not one this program offers.", "Stereo"},
        {"a rate of two billion", [](EncoderConfig& r) { r.sample_rate = 2147483647; },
         &EncoderDialog::sample_rate_choice,
         "Choose the sample rate from its list: the stored value 2147483647 is not one this program offers.",
         "44100"},
        {"a bitrate off the list", [](EncoderConfig& r) { r.bitrate_kbps = 100; }, &EncoderDialog::bitrate_choice,
         "Choose the bitrate from its list: the stored value 100 is not one this program offers.", "96"},
        {"an MP3 quality of 12",
         [](EncoderConfig& r) {
             r.bitrate_mode = "VBR";
             r.vbr_quality = 12;
         },
         &EncoderDialog::bitrate_choice,
         "Choose the quality from its list: the stored value 12 is not one this program offers.", "2"},
        {"a mode that is neither CBR nor VBR", [](EncoderConfig& r) { r.bitrate_mode = "ABR"; },
         &EncoderDialog::bitrate_mode_choice,
         "Choose the bitrate mode from its list: the stored value \"ABR\" is not one this program offers.", "CBR"},
        {"WAV streamed", [](EncoderConfig& r) { r.format = "wav"; }, &EncoderDialog::format_choice,
         "Choose the format from its list: the stored value \"wav\" is not one this program offers.", "MP3"},
        {"an unknown format", [](EncoderConfig& r) { r.format = "opus"; }, &EncoderDialog::format_choice,
         "Choose the format from its list: the stored value \"opus\" is not one this program offers.", "MP3"},
        {"an unknown type", [](EncoderConfig& r) { r.encoder_type = "stream"; }, &EncoderDialog::enc_type_choice,
         "Choose the encoder type from its list: the stored value \"stream\" is not one this program offers.",
         "Remote"},
    };
    // Each pass refuses once with the planted value, then opens the same record again and fixes it
    // by picking an item.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerer.questions.clear();
        // Both lists are emptied so each pass counts only its own question and update.
        updates.clear();
        auto encoder = remote_encoder();
        // Fixed to a rate the list offers, so c.change is the only off-list value in each pass.
        encoder->sample_rate = 44100;
        c.change(*encoder);
        const EncoderConfig before = *encoder;
        const int refused = edit_modally(encoder, [&] {
            // An off-list value is shown as no selection rather than being replaced by the nearest
            // or first item.
            EXPECT_EQ((dialog->*c.choice)->GetSelection(), wxNOT_FOUND);
            // Another change leaves the stored value as it is.
            type_into(dialog->remote_genre_ctrl, "Talk");
            click(dialog->ok_btn);
            ASSERT_EQ(answerer.questions.size(), 1u);
            EXPECT_EQ(answerer.questions[0].text, c.message);
            EXPECT_EQ(wxWindow::FindFocus(), dialog->*c.choice);
            click(dialog->cancel_btn);
        });
        EXPECT_EQ(refused, wxID_CANCEL);
        expect_same_fields(*encoder, before);

        // Reopening the same record shows that the refused run left it loadable, and that one pick
        // on the named choice is enough to pass.
        const int fixed = edit_modally(encoder, [&] {
            pick(dialog->*c.choice, c.pick);
            click(dialog->ok_btn);
        });
        // On failure, the streamed text of the last question shows which check refused.
        EXPECT_EQ(fixed, wxID_OK) << (answerer.questions.empty() ? "" : answerer.questions.back().text);
        EXPECT_EQ(updates.size(), 1u);
    }
}

// The choices that follow type, format and bitrate mode.

struct SwitchCase {
    // The record values to load, as type, format, mode, bitrate, quality and sample rate.
    const char* what;
    std::string type;
    std::string format;
    std::string mode;
    int bitrate_kbps;
    int vbr_quality;
    int sample_rate;
    // Choice picks applied in order after loading, so a sequence can leave a mode and return to
    // it.
    std::vector<std::pair<wxChoice* EncoderDialog::*, wxString>> picks;
    // Expected label, bitrate-row selection and rate selection once the picks are done.
    wxString label;
    wxString bitrate;
    wxString rate;
    // Expected working-copy mode, bitrate and quality. These may differ from what is displayed,
    // since only one of bitrate and quality is shown.
    std::string working_mode;
    int working_bitrate;
    int working_quality;
};

// Shown in test names and failures instead of the raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.what;
}

// Combines the dialog fixture with the SwitchCase parameter.
class EncoderDialogSwitches : public EncoderDialogFixture, public testing::WithParamInterface<SwitchCase> {};

TEST_P(EncoderDialogSwitches, CarryTheSelectionAcross) {
    const SwitchCase& c = GetParam();
    auto encoder = remote_encoder();
    encoder->encoder_type = c.type;
    encoder->format = c.format;
    encoder->bitrate_mode = c.mode;
    encoder->bitrate_kbps = c.bitrate_kbps;
    encoder->vbr_quality = c.vbr_quality;
    encoder->sample_rate = c.sample_rate;
    dialog->set_encoder(encoder);
    // Each pick fires the choice's own handler, just as a user selection would.
    for (const auto& [choice, text] : c.picks) pick(dialog->*choice, text);

    EXPECT_EQ(dialog->bitrate_label->GetLabel(), c.label);
    EXPECT_EQ(dialog->bitrate_choice->GetStringSelection(), c.bitrate);
    EXPECT_EQ(dialog->sample_rate_choice->GetStringSelection(), c.rate);
    const EncoderConfig& working = *dialog->working_copy();
    EXPECT_EQ(working.bitrate_mode, c.working_mode);
    EXPECT_EQ(working.bitrate_kbps, c.working_bitrate);
    EXPECT_EQ(working.vbr_quality, c.working_quality);
    // The rate selection is parsed back to a number, so a rate item must be plain digits to
    // compare with the working copy.
    EXPECT_EQ(working.sample_rate, std::stoi(c.rate.utf8_string()));
    // FLAC and WAV disable the whole bitrate row: the label, the mode and the value.
    const bool lossless = working.format == "flac" || working.format == "wav";
    EXPECT_EQ(dialog->bitrate_choice->IsEnabled(), !lossless);
    EXPECT_EQ(dialog->bitrate_mode_choice->IsEnabled(), !lossless);
    EXPECT_EQ(dialog->bitrate_label->IsEnabled(), !lossless);
}

// Choice member pointers used as pick targets in the switch table.
const auto FORMAT = &EncoderDialog::format_choice;
const auto MODE = &EncoderDialog::bitrate_mode_choice;
const auto TYPE = &EncoderDialog::enc_type_choice;
const auto BITRATE = &EncoderDialog::bitrate_choice;

// Worked traces: an MP3 VBR quality of 2 stays 2 on AAC, but 9, which AAC lacks, falls to its
// first item, "0 (lowest)". MP3 VBR to Opus shows a bitrate list with "16", and 44100 Hz becomes
// 8000 Hz. Going to FLAC and back leaves CBR at 16 kbps and 8000 Hz while the stored quality 2
// survives. Switching the mode keeps the hidden setting for later. A type switch to Local selects
// AAC at quality 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderDialogSwitches,
    testing::Values(
        SwitchCase{"mp3 cbr to aac", "remote", "mp3", "CBR", 128, 4, 44100, {{FORMAT, "AAC"}},
                   "Bitrate (kbps)", "128", "44100", "CBR", 128, 4},
        SwitchCase{"mp3 vbr 2 to aac", "remote", "mp3", "VBR", 128, 2, 44100, {{FORMAT, "AAC"}},
                   "Quality", "2", "44100", "VBR", 128, 2},
        SwitchCase{"mp3 best to aac worst", "remote", "mp3", "VBR", 128, 0, 44100, {{FORMAT, "AAC"}},
                   "Quality", "0 (lowest)", "44100", "VBR", 128, 0},
        SwitchCase{"mp3 9 has no aac twin", "remote", "mp3", "VBR", 128, 9, 44100, {{FORMAT, "AAC"}},
                   "Quality", "0 (lowest)", "44100", "VBR", 128, 0},
        SwitchCase{"mp3 vbr to opus", "remote", "mp3", "VBR", 128, 2, 44100, {{FORMAT, "OGG (Opus)"}},
                   "Bitrate (kbps)", "16", "8000", "VBR", 16, 2},
        SwitchCase{"opus vbr 96 to mp3", "remote", "ogg-opus", "VBR", 96, 4, 48000, {{FORMAT, "MP3"}},
                   "Quality", "0 (highest)", "48000", "VBR", 96, 0},
        SwitchCase{"lossy to flac and back", "remote", "mp3", "VBR", 192, 2, 11025, {{FORMAT, "FLAC"}, {FORMAT, "MP3"}},
                   "Bitrate (kbps)", "16", "8000", "CBR", 16, 2},
        SwitchCase{"flac", "remote", "aac", "CBR", 192, 4, 48000, {{FORMAT, "FLAC"}},
                   "Bitrate (kbps)", "16", "48000", "CBR", 16, 4},
        SwitchCase{"mode brings back the other setting", "remote", "mp3", "CBR", 192, 2, 44100,
                   {{MODE, "VBR"}}, "Quality", "2", "44100", "VBR", 192, 2},
        SwitchCase{"and back again", "remote", "mp3", "CBR", 192, 2, 44100,
                   {{MODE, "VBR"}, {BITRATE, "5"}, {MODE, "CBR"}}, "Bitrate (kbps)", "192", "44100", "CBR", 192, 5},
        SwitchCase{"type switch selects aac quality 4", "remote", "mp3", "VBR", 128, 1, 44100, {{TYPE, "Local"}},
                   "Quality", "4", "44100", "VBR", 128, 4},
        SwitchCase{"local wav to remote", "local", "wav", "CBR", 16, 4, 32000, {{TYPE, "Remote"}},
                   "Bitrate (kbps)", "16", "32000", "CBR", 16, 4},
        SwitchCase{"44100 to opus", "remote", "aac", "CBR", 128, 4, 44100, {{FORMAT, "OGG (Opus)"}},
                   "Bitrate (kbps)", "128", "8000", "CBR", 128, 4},
        SwitchCase{"48000 to vorbis", "remote", "aac", "CBR", 128, 4, 48000, {{FORMAT, "OGG (Vorbis)"}},
                   "Bitrate (kbps)", "128", "48000", "CBR", 128, 4}),
    case_name<SwitchCase>);

// Local appends WAV to the format list and resets the selection to AAC. Going back to Remote drops
// WAV, re-enables the bitrate row and selects AAC again.
TEST_F(EncoderDialogTest, TypeSwitchOffersTheTypesFormatsAndShowsItsBox) {
    auto encoder = remote_encoder();
    dialog->set_encoder(encoder);
    pick(dialog->enc_type_choice, "Local");
    EXPECT_THAT(items_of(dialog->format_choice), testing::ElementsAre("AAC", "FLAC", "MP3", "OGG (Vorbis)", "OGG (Opus)", "WAV"));
    EXPECT_EQ(dialog->format_choice->GetStringSelection(), "AAC");
    EXPECT_EQ(dialog->working_copy()->format, "aac");
    pick(dialog->format_choice, "WAV");
    EXPECT_FALSE(dialog->bitrate_choice->IsEnabled());
    pick(dialog->enc_type_choice, "Remote");
    EXPECT_EQ(dialog->format_choice->GetCount(), 5u);
    EXPECT_TRUE(dialog->bitrate_choice->IsEnabled());
    EXPECT_EQ(dialog->working_copy()->format, "aac");

    // A type choice with nothing selected (how a stored type no choice offers is shown)
    // shows the local rows and leaves the working copy's type as it was.
    dialog->enc_type_choice->SetSelection(wxNOT_FOUND);
    // SetSelection sends no event, so a wxEVT_CHOICE is built by hand and dispatched synchronously
    // through HandleWindowEvent.
    wxCommandEvent event(wxEVT_CHOICE, dialog->enc_type_choice->GetId());
    event.SetEventObject(dialog->enc_type_choice);
    dialog->enc_type_choice->HandleWindowEvent(event);
    EXPECT_FALSE(dialog->remote_server_ctrl->IsShown());
    EXPECT_TRUE(dialog->local_folder_ctrl->IsShown());
    // With nothing selected, the type in the working copy keeps its last value while the local
    // rows are shown.
    EXPECT_EQ(dialog->working_copy()->encoder_type, "remote");
}

// Every row and both buttons lie inside the dialog, whatever height the theme gives controls.
void expect_all_reachable(EncoderDialog& dialog, std::initializer_list<wxWindow*> last_rows) {
    // The client area in client coordinates; each checked window's screen position is converted
    // into the same space.
    const wxRect inside(wxPoint(0, 0), dialog.GetClientSize());
    for (wxWindow* window : last_rows) {
        const wxRect area(dialog.ScreenToClient(window->GetScreenPosition()), window->GetSize());
        EXPECT_TRUE(inside.Contains(area)) << window->GetName() << " lies outside the dialog";
        // A row that fits inside only because it was shrunk below its best height still fails.
        EXPECT_GE(area.GetHeight(), window->GetBestSize().GetHeight()) << window->GetName() << " is squeezed";
    }
}

// Saves one screenshot per type and checks that the last row and both buttons lie inside the
// dialog at full height.
TEST_F(EncoderDialogTest, ScreenshotsOfBothTypes) {
    test::TempDir dir;
    auto remote = remote_encoder();
    edit_modally(remote, [&] {
        save_screenshot("encoder_dialog_remote.png");
        expect_all_reachable(*dialog, {dialog->remote_url_ctrl, dialog->ok_btn, dialog->cancel_btn});
        click(dialog->cancel_btn);
    });
    auto local = local_encoder(dir.path().string());
    // A pattern with {seq} makes the local preview in the screenshot differ from the default
    // "{ts}_{name}".
    local->filename_pattern = "{name}_{seq}";
    edit_modally(local, [&] {
        save_screenshot("encoder_dialog_local.png");
        expect_all_reachable(*dialog, {dialog->local_overwrite_chk, dialog->ok_btn, dialog->cancel_btn});
        click(dialog->cancel_btn);
    });
}

}  // namespace
}  // namespace quillmere::test
