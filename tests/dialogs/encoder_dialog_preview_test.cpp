// The local encoder's folder chooser and live file-name preview inside the running dialog.

#include <filesystem>

#include <gmock/gmock.h>
#include <wx/uiaction.h>

#include "dialogs/filename_preview.h"
#include "engine/recording_names.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {
namespace {

using EncoderDialogPreviewTest = EncoderDialogFixture;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// Converts the preview text to UTF-8 so it compares with std::string expectations.
std::string preview_of(const EncoderDialog& dialog) {
    return dialog.local_preview_ctrl->GetValue().utf8_string();
}

TEST_F(EncoderDialogPreviewTest, FollowsEveryChangeThatReachesTheWorkingCopy) {
    auto encoder = local_encoder("");
    encoder->name = "Studio";
    encoder->format = "mp3";
    encoder->filename_pattern = "{name}_{seq}";
    dialog->set_encoder(encoder);
    // With no folder set, the preview shows the <folder> placeholder, and {seq} starts at 001.
    EXPECT_EQ(preview_of(*dialog), "<folder>/Studio_001.mp3");

    // The extension follows the format chosen in the working copy, so Opus gives .ogg.
    pick(dialog->format_choice, "OGG (Opus)");
    EXPECT_EQ(preview_of(*dialog), "<folder>/Studio_001.ogg");
    type_into(dialog->local_pattern_ctrl, "{name}_{sr}_{ch}");
    pick(dialog->sample_rate_choice, "24000");
    pick(dialog->channels_choice, "Mono");
    // {sr} and {ch} come from the sample-rate and channel choices, so 24000 and Mono give 24000_1.
    EXPECT_EQ(preview_of(*dialog), "<folder>/Studio_24000_1.ogg");
    type_into(dialog->local_pattern_ctrl, "{name}.MP3");
    pick(dialog->format_choice, "MP3");
    // A pattern that already ends in .MP3 gets no second extension from the MP3 format, and the
    // typed case stays.
    EXPECT_EQ(preview_of(*dialog), "<folder>/Studio.MP3");
    type_into(dialog->local_folder_ctrl, "/no/such/folder");
    // The folder need not exist; the preview joins it as typed.
    EXPECT_EQ(preview_of(*dialog), "/no/such/folder/Studio.MP3");
}

TEST_F(EncoderDialogPreviewTest, ShowsTheTimeOfTheLatestRefresh) {
    auto encoder = local_encoder("");
    encoder->name = "Studio";
    encoder->timestamp_format = "YYYY";
    dialog->set_encoder(encoder);
    // YYYY becomes the current local year, and the pattern left as constructed puts the timestamp
    // before the name.
    const std::string year = std::to_string(local_now().year);
    EXPECT_EQ(preview_of(*dialog), "<folder>/" + year + "_Studio.flac");
}

TEST_F(EncoderDialogPreviewTest, UnfinishedTokenKeepsTheLastGoodPreviewAndTheErrorGoesUp) {
    auto encoder = local_encoder("/rec");
    encoder->filename_pattern = "{name}";
    dialog->set_encoder(encoder);
    ASSERT_EQ(preview_of(*dialog), "/rec/Archive.flac");

    // Called as the toolkit calls it: the error leaves the handler after the copy was made.
    dialog->local_pattern_ctrl->ChangeValue("{name}_{ts");
    wxCommandEvent event(wxEVT_TEXT, dialog->local_pattern_ctrl->GetId());
    event.SetEventObject(dialog->local_pattern_ctrl);
    EXPECT_THROW(dialog->local_pattern_ctrl->ProcessWindowEvent(event), FilenamePatternError);
    // The working copy holds the unfinished text while the preview keeps the last text that
    // filled.
    EXPECT_EQ(dialog->working_copy()->filename_pattern, "{name}_{ts");
    EXPECT_EQ(preview_of(*dialog), "/rec/Archive.flac");

    type_into(dialog->local_timestamp_ctrl, "YYYY%Q");
    // The timestamp field still reaches the working copy while the pattern cannot fill.
    EXPECT_EQ(dialog->working_copy()->timestamp_format, "YYYY%Q");
}

TEST_F(EncoderDialogPreviewTest, TypingAPatternKeyByKeyUnderARealKeyboard) {
    auto encoder = local_encoder("/rec");
    encoder->filename_pattern = "{name}";
    // Runs inside the real modal loop, so key presses pass through the toolkit and handler errors
    // reach the application's handler instead of the test.
    const int result = edit_modally(encoder, [&] {
        click_with_mouse(dialog->local_pattern_ctrl);
        dialog->local_pattern_ctrl->SetInsertionPointEnd();
        wxUIActionSimulator simulator;
        // Four keys mean four changes; after each of the last three, the pattern still ends in an
        // unclosed {ts.
        simulator.Text("_{ts");
        ASSERT_TRUE(pump_until([&] { return dialog->working_copy()->filename_pattern == "{name}_{ts"; }));
        // "_" refreshed the preview; "{", "t" and "s" each failed and were reported by the
        // application's handler, while the preview kept "_"'s text.
        EXPECT_EQ(preview_of(*dialog), "/rec/Archive_.flac");
        EXPECT_EQ(test_app().escaped_errors.size(), 3u);
        // Each report names the opening brace left without its partner.
        for (const auto& error : test_app().escaped_errors) EXPECT_THAT(error, HasSubstr("'{'"));
        EXPECT_TRUE(dialog->IsModal()) << "the dialog stays open and usable";

        simulator.Text("}");
        ASSERT_TRUE(pump_until([&] { return dialog->working_copy()->filename_pattern == "{name}_{ts}"; }));
        EXPECT_THAT(preview_of(*dialog), StartsWith("/rec/Archive_"));
        // The closing brace completes {ts}, so a timestamp now follows "Archive_" and no fourth
        // error appears.
        EXPECT_THAT(preview_of(*dialog), testing::Not(EndsWith("Archive_.flac")));
        EXPECT_EQ(test_app().escaped_errors.size(), 3u);
        click(dialog->ok_btn);
    });
    EXPECT_EQ(result, wxID_OK);
    // OK writes the working copy back into the record that was passed in.
    EXPECT_EQ(encoder->filename_pattern, "{name}_{ts}");
}

// A pattern that leaves the folder is a setting Connect refuses, not a slip of typing: the
// preview says so in place of a file name, and nothing goes to the log.
TEST_F(EncoderDialogPreviewTest, PatternThatLeavesTheFolderIsShownInThePreview) {
    auto encoder = local_encoder("/rec");
    encoder->filename_pattern = "{name}";
    encoder->name = "../../x";
    dialog->set_encoder(encoder);
    // Separators in the name become underscores before it enters the pattern, so ../../x turns
    // into .._.._x.
    EXPECT_EQ(preview_of(*dialog), "/rec/.._.._x.flac") << "a name's separators never make a folder";

    // A parent step and an absolute path both leave the folder. The copy still takes the text, the
    // preview replaces the name with a message after UNFILLABLE_PREVIEW_PREFIX, and nothing
    // escapes to the error handler.
    for (const char* pattern : {"../x_{name}", "/tmp/{name}"}) {
        test_app().escaped_errors.clear();
        type_into(dialog->local_pattern_ctrl, pattern);
        EXPECT_EQ(dialog->working_copy()->filename_pattern, pattern);
        EXPECT_THAT(preview_of(*dialog), StartsWith(UNFILLABLE_PREVIEW_PREFIX));
        EXPECT_THAT(preview_of(*dialog), HasSubstr("outside the output folder"));
        EXPECT_THAT(test_app().escaped_errors, testing::IsEmpty());
    }
    type_into(dialog->local_pattern_ctrl, "{name}");
    // Going back to a good pattern brings the ordinary preview back.
    EXPECT_EQ(preview_of(*dialog), "/rec/.._.._x.flac");

    // Stored so (a hand-edited settings file): the dialog opens and says so too.
    encoder->filename_pattern = "../{name}";
    dialog->set_encoder(encoder);
    EXPECT_THAT(preview_of(*dialog), HasSubstr("outside the output folder"));
}

TEST_F(EncoderDialogPreviewTest, StoredUnfillablePatternStillOpensAndCanBeCorrected) {
    struct Broken {
        const char* pattern;
        const char* timestamp_format;
    };
    // Three stored faults are covered: an unclosed token, a timestamp format that does not fill,
    // and an unknown token.
    for (const Broken& broken : {Broken{"{name}_{ts", "YYYY"}, Broken{"{name}", "YYYY%Q"}, Broken{"{bogus}", "YYYY"}}) {
        test_app().escaped_errors.clear();
        auto encoder = local_encoder("/rec");
        encoder->filename_pattern = broken.pattern;
        encoder->timestamp_format = broken.timestamp_format;
        const int result = edit_modally(encoder, [&] {
            EXPECT_TRUE(dialog->IsShown());
            // Everything else is shown as usual, and the preview says why there is no file name.
            EXPECT_EQ(dialog->enc_name_ctrl->GetValue(), "Archive");
            EXPECT_EQ(dialog->local_folder_ctrl->GetValue(), "/rec");
            EXPECT_EQ(dialog->format_choice->GetStringSelection(), "FLAC");
            EXPECT_EQ(dialog->sample_rate_choice->GetStringSelection(), "48000");
            EXPECT_TRUE(dialog->local_pattern_ctrl->IsShown());
            EXPECT_THAT(preview_of(*dialog), StartsWith(UNFILLABLE_PREVIEW_PREFIX)) << broken.pattern;
            EXPECT_GT(preview_of(*dialog).size(), std::string(UNFILLABLE_PREVIEW_PREFIX).size());
            EXPECT_THAT(test_app().escaped_errors, testing::IsEmpty()) << "loading reports nothing to the log";

            // Fixing one field while the other is still broken reports the other one.
            type_into(dialog->local_pattern_ctrl, "{name}");
            type_into(dialog->local_timestamp_ctrl, "YYYY");
            // Only once both fields fill does the preview show a file name again.
            EXPECT_EQ(preview_of(*dialog), "/rec/Archive.flac");
            click(dialog->ok_btn);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(encoder->filename_pattern, "{name}");
        EXPECT_EQ(encoder->timestamp_format, "YYYY");
        // The bound is one, not zero, because the first fix may still meet the other field broken.
        EXPECT_LE(test_app().escaped_errors.size(), 1u);
    }
}

TEST_F(EncoderDialogPreviewTest, FolderChooserFillsTheFieldTheCopyAndThePreview) {
    test::TempDir chosen;
    auto encoder = local_encoder("/before");
    encoder->filename_pattern = "{name}";
    const int result = edit_modally(encoder, [&] {
        // An empty answer stands for a cancelled chooser, so field, copy and preview must all stay
        // at /before.
        answerer.folder_to_choose = "";  // the user cancels
        click(dialog->local_browse_btn);
        // The answerer records each question the dialog asks, with its kind and title.
        ASSERT_EQ(answerer.questions.size(), 1u);
        EXPECT_EQ(answerer.questions[0].kind, "folder");
        EXPECT_EQ(answerer.questions[0].text, "Choose output folder");
        EXPECT_EQ(dialog->local_folder_ctrl->GetValue(), "/before");
        EXPECT_EQ(dialog->working_copy()->output_dir, "/before");
        EXPECT_EQ(preview_of(*dialog), "/before/Archive.flac");

        // One chosen folder fills the field, the working copy and the preview together, and OK
        // stores it in the record.
        answerer.folder_to_choose = wxString::FromUTF8(chosen.path().string());
        click(dialog->local_browse_btn);
        EXPECT_EQ(dialog->local_folder_ctrl->GetValue().utf8_string(), chosen.path().string());
        EXPECT_EQ(dialog->working_copy()->output_dir, chosen.path().string());
        EXPECT_EQ(preview_of(*dialog), (chosen.path() / "Archive.flac").string());
        click(dialog->ok_btn);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(encoder->output_dir, chosen.path().string());
}

}  // namespace
}  // namespace quillmere::test
