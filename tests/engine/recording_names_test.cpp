/*
 * Unit tests of how a recording's file name is built. fill_filename_pattern replaces tokens and
 * doubled braces, and turns separators that come from a value into underscores.
 * require_name_inside_folder refuses names that are absolute or climb out of the folder, and
 * with_extension adds the format's ending. build_output_path brings these together with checks on
 * the folder and format, sequence numbering, a shared ReservedRecordingPaths, and rules for
 * overwriting. It reports plain refusals through its log callback as a nullopt result, and bad
 * patterns or names outside the folder as exceptions.
 */
#include "engine/recording_names.h"

#include <sys/stat.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/encoder_formats.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The third value is the literal "{seq}". Filling a pattern therefore leaves that token as text,
// and the numbering step in build_output_path replaces it later.
const PatternValues kValues{"Studio", "TS", "{seq}", "mp3", "44100", "2"};

TEST(FillFilenamePattern, TokensAndBraces) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "TS_Studio"},
        {"{ts}_{name}", "TS_Studio"},
        {"{name}-{format}-{sr}-{ch}", "Studio-mp3-44100-2"},
        {"{name}_{seq}", "Studio_{seq}"},
        {"{{name}}_{name}", "{name}_Studio"},
        {"a}}b{{c", "a}b{c"},
        {"no tokens", "no tokens"},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(fill_filename_pattern(pattern, kValues), expected);
    }
}

// A value never brings a folder into the name; the pattern's own text may.
TEST(FillFilenamePattern, SeparatorsInAValueBecomeUnderscores) {
    struct Case {
        std::string name;
        std::string ts;
        const char* pattern;
        std::string expected;
    };
    const Case cases[] = {
        {"../../x", "TS", "{name}", ".._.._x"},
        {"a\\b/c", "TS", "{name}", "a_b_c"},
        {std::string("cut\0here", 8), "TS", "{name}", "cut_here"},
        {"Studio", "2031/05/01", "{ts}_{name}", "2031_05_01_Studio"},
        {"Studio", "TS", "live/{name}", "live/Studio"},
        {"Studio", "TS", "../{name}", "../Studio"},  // refused later, as a whole name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternValues values = kValues;
        values.name = c.name;
        values.ts = c.ts;
        EXPECT_EQ(fill_filename_pattern(c.pattern, values), c.expected);
    }
}

TEST(RequireNameInsideFolder, RefusesAbsoluteNamesAndClimbingOut) {
    // "..a.mp3", "a..mp3" and "...mp3" are single components, not "..". "a/b/../../c.mp3" goes
    // down two levels and comes back up two, ending at the folder itself.
    for (const char* inside : {"a.mp3", "live/a.mp3", "live/../a.mp3", "./a.mp3", "..a.mp3", "a..mp3", "...mp3",
                               ".._.._x.mp3", "a/b/../../c.mp3"}) {
        EXPECT_NO_THROW(require_name_inside_folder(inside)) << inside;
    }
    // "a/../../b.mp3" reaches depth one, then zero, then minus one, so it is refused. "//x/a.mp3"
    // is absolute, and "..//a.mp3" begins with "..".
    for (const char* outside : {"../a.mp3", "/tmp/a.mp3", "live/../../a.mp3", "./../a.mp3", "a/../../b.mp3", "//x/a.mp3",
                                "..//a.mp3"}) {
        try {
            require_name_inside_folder(outside);
            ADD_FAILURE() << outside << " was accepted";
        } catch (const RecordingOutsideFolderError& error) {
            // The message quotes the whole refused name exactly as it was given.
            EXPECT_EQ(std::string(error.what()), std::string("file-name pattern gives \"") + outside +
                                                     "\", which would be written outside the output folder");
        }
    }
}

TEST(FillFilenamePattern, MalformedPatternsThrowNamingTheFault) {
    const std::pair<const char*, const char*> cases[] = {
        {"{date}", "{date}"},  {"{}", "{}"},   {"{0}", "{0}"},       {"{name", "'{'"},
        {"name}", "'}'"},      {"{", "'{'"},   {"{sr:06d}", "{sr:06d}"}, {"{name!r}", "{name!r}"},
        {"{na{me}", "'{'"},
    };
    for (const auto& [pattern, named] : cases) {
        SCOPED_TRACE(pattern);
        try {
            fill_filename_pattern(pattern, kValues);
            ADD_FAILURE() << "no error";
        } catch (const FilenamePatternError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(named));
        }
    }
}

TEST(WithExtension, CaseInsensitiveEnding) {
    // The ending is added unless the name already ends in a dot plus the format, compared without
    // regard to case. "takemp3" has no dot, so ".mp3" is still added.
    EXPECT_EQ(with_extension("take", "mp3"), "take.mp3");
    EXPECT_EQ(with_extension("take.MP3", "mp3"), "take.MP3");
    EXPECT_EQ(with_extension("take.MP3", "wav"), "take.MP3.wav");
    EXPECT_EQ(with_extension("takemp3", "mp3"), "takemp3.mp3");
}

class BuildOutputPath : public ::testing::Test {
protected:
    BuildOutputPath() {
        record.name = "Studio";
        record.encoder_type = "local";
        record.format = "mp3";
        record.bitrate_mode = "CBR";
        record.bitrate_kbps = 128;
        record.output_dir = folder.path().string();
    }

    std::optional<std::string> build() {
        // No ReservedRecordingPaths is passed here, so each call only sees the files already in
        // the folder.
        return build_output_path(record, when, [this](const std::string& line) { logged.push_back(line); });
    }
    std::string in_folder(const std::string& name) const { return (folder.path() / name).string(); }
    void touch(const std::string& name) const { test::write_file(folder.path() / name); }

    test::TempDir folder;
    EncoderConfig record;
    // This fixed time becomes the default timestamp checked in DefaultPatternAndTimestamp.
    LocalDateTime when{2031, 5, 1, 13, 2, 3};
    std::vector<std::string> logged;
};

TEST_F(BuildOutputPath, DefaultPatternAndTimestamp) {
    record.filename_pattern = "";
    record.timestamp_format = "";
    EXPECT_EQ(build(), in_folder("2031-05-01_13-02-03_Studio.mp3"));
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(BuildOutputPath, TokenValues) {
    record.filename_pattern = "{name}-{format}-{sr}-{ch}";
    record.name = "";
    // The expectation shows that an empty name fills {name} with "encoder". It also shows that
    // "ogg-opus" gives "ogg" both for {format} and for the ending.
    record.format = "ogg-opus";
    EXPECT_EQ(build(), in_folder("encoder-ogg-44100-2.ogg"));
}

TEST_F(BuildOutputPath, ExtensionRule) {
    record.filename_pattern = "{name}.MP3";
    EXPECT_EQ(build(), in_folder("Studio.MP3"));
    record.format = "wav";
    EXPECT_EQ(build(), in_folder("Studio.MP3.wav"));
}

TEST_F(BuildOutputPath, SequenceTokenPicksFirstFreeNumber) {
    record.filename_pattern = "{name}_{seq}";
    // Sequence numbers have three digits and start at 001. Each build takes the first number whose
    // file is not there yet.
    EXPECT_EQ(build(), in_folder("Studio_001.mp3"));
    touch("Studio_001.mp3");
    EXPECT_EQ(build(), in_folder("Studio_002.mp3"));
    record.overwrite_existing = true;
    // With overwriting on, the first number is used even though its file exists.
    EXPECT_EQ(build(), in_folder("Studio_001.mp3"));
}

TEST_F(BuildOutputPath, SequenceFromAValueIsReplacedToo) {
    record.name = "take{seq}";
    record.filename_pattern = "{name}";
    EXPECT_EQ(build(), in_folder("take001.mp3"));
}

TEST_F(BuildOutputPath, PlainNameThenNumberedNames) {
    record.filename_pattern = "{name}";
    // Without a {seq} token the plain name is tried first. Once it is taken, "_001", "_002" and so
    // on are added.
    EXPECT_EQ(build(), in_folder("Studio.mp3"));
    touch("Studio.mp3");
    EXPECT_EQ(build(), in_folder("Studio_001.mp3"));
    touch("Studio_001.mp3");
    EXPECT_EQ(build(), in_folder("Studio_002.mp3"));
    record.overwrite_existing = true;
    EXPECT_EQ(build(), in_folder("Studio.mp3"));
}

TEST_F(BuildOutputPath, FoldersAndDanglingLinksCountAsTaken) {
    record.filename_pattern = "{name}";
    std::filesystem::create_directory(folder.path() / "Studio.mp3");
    // The expectation shows that an existing folder and a link pointing nowhere both count as
    // taken names.
    std::filesystem::create_symlink(folder.path() / "gone", folder.path() / "Studio_001.mp3");
    EXPECT_EQ(build(), in_folder("Studio_002.mp3"));
}

// Names handed out to recordings of one connect count as taken before the tool creates
// them, with or without overwriting: two encoders never write one file.
TEST_F(BuildOutputPath, ReservedNamesAreNeverHandedOutAgain) {
    struct Case {
        const char* pattern;
        bool overwrite;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"{name}", false, {"Studio.mp3", "Studio_001.mp3", "Studio_002.mp3"}},
        {"{name}", true, {"Studio.mp3", "Studio_001.mp3", "Studio_002.mp3"}},
        {"{name}_{seq}", false, {"Studio_001.mp3", "Studio_002.mp3", "Studio_003.mp3"}},
        {"{name}_{seq}", true, {"Studio_001.mp3", "Studio_002.mp3", "Studio_003.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.overwrite ? " overwriting" : ""));
        record.filename_pattern = c.pattern;
        record.overwrite_existing = c.overwrite;
        // Each case starts with a fresh reservation. The chosen files are never created, so only
        // the reservation keeps later calls from picking the same name, even when overwriting.
        ReservedRecordingPaths reserved;
        std::vector<std::string> chosen;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto log = [this](const std::string& line) { logged.push_back(line); };
            const auto path = build_output_path(record, when, log, &reserved);
            ASSERT_TRUE(path.has_value());
            chosen.push_back(std::filesystem::path(*path).filename().string());
        }
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(reserved.size(), c.expected.size());
    }
    EXPECT_THAT(logged, IsEmpty());
}

// Overwriting means writing over an earlier take, never following a link out of the folder
// or writing into a folder, a pipe or a device.
TEST_F(BuildOutputPath, OnlyARegularFileIsRecordedOver) {
    test::TempDir outside;
    const auto victim = outside.path() / "victim.mp3";
    test::write_file(victim, "keep");
    record.filename_pattern = "{name}";
    record.overwrite_existing = true;
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string pattern;
        std::string obstacle;
    };
    const std::vector<Case> cases = {
        {"a link to a file outside", [&] { std::filesystem::create_symlink(victim, folder.path() / "Studio.mp3"); },
         "{name}", "Studio.mp3"},
        {"a dangling link",
         [&] { std::filesystem::create_symlink(outside.path() / "new.mp3", folder.path() / "Studio.mp3"); }, "{name}",
         "Studio.mp3"},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", folder.path() / "Studio.mp3"); },
         "{name}", "Studio.mp3"},
        {"a folder", [&] { std::filesystem::create_directory(folder.path() / "Studio.mp3"); }, "{name}",
         "Studio.mp3"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo((folder.path() / "Studio.mp3").c_str(), 0600), 0); }, "{name}",
         "Studio.mp3"},
        {"a linked sub-folder on the way",
         [&] { std::filesystem::create_directory_symlink(outside.path(), folder.path() / "sub"); }, "sub/{name}",
         "sub"},
        {"with {seq}", [&] { std::filesystem::create_symlink(victim, folder.path() / "Studio_001.mp3"); },
         "{name}_{seq}", "Studio_001.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied so that each case sees only its own obstacle.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(entry);
        logged.clear();
        c.make();
        record.filename_pattern = c.pattern;
        EXPECT_EQ(build(), std::nullopt);
        // The message names the obstacle itself. For the linked sub-folder that is "sub", not the
        // file inside it.
        EXPECT_THAT(logged, ElementsAre("Studio: will not record over " + in_folder(c.obstacle) +
                                        ": it is not a regular file (a link, a folder or a device)."));
    }
    // Every case was refused before anything was written, so the file outside the folder still
    // holds its earlier contents.
    EXPECT_EQ(test::read_file(victim), "keep");

    // A regular file is recorded over as asked, and without overwriting a link is only a
    // taken name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(entry);
    record.filename_pattern = "{name}";
    touch("Studio.mp3");
    EXPECT_EQ(build(), in_folder("Studio.mp3"));
    std::filesystem::remove(folder.path() / "Studio.mp3");
    std::filesystem::create_symlink(victim, folder.path() / "Studio.mp3");
    record.overwrite_existing = false;
    EXPECT_EQ(build(), in_folder("Studio_001.mp3"));
    // A folder given with a trailing separator is the same folder.
    record.output_dir = folder.path().string() + "/";
    record.overwrite_existing = true;
    EXPECT_EQ(build(), std::nullopt);
}

TEST_F(BuildOutputPath, AllSequenceNumbersTaken) {
    char name[32];
    // All 999 three-digit numbers are taken, so numbering has nowhere left to go.
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "Studio_%03d.mp3", n);
        touch(name);
    }
    record.filename_pattern = "{name}_{seq}";
    EXPECT_EQ(build(), std::nullopt);
    touch("Studio.mp3");
    record.filename_pattern = "{name}";
    // The plain name is taken too, and its numbered names run out the same way. Each failure logs
    // its own line, which is why the message appears twice.
    EXPECT_EQ(build(), std::nullopt);
    EXPECT_THAT(logged, ElementsAre("Studio: no available filename sequence.",
                                    "Studio: no available filename sequence."));
}

TEST_F(BuildOutputPath, FolderAndFormatMessages) {
    struct Case {
        std::string name, output_dir, format, message;
    };
    test::write_file(folder.path() / "a-file");
    const Case cases[] = {
        {"Studio", "", "mp3", "Studio: output folder is required."},
        {"Studio", (folder.path() / "missing").string(), "mp3", "Studio: output folder does not exist."},
        {"Studio", (folder.path() / "a-file").string(), "mp3", "Studio: output folder does not exist."},
        {"Studio", folder.path().string(), "ogg", "Studio: unknown format for output."},
        {"", "", "mp3", ": output folder is required."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        logged.clear();
        record.name = c.name;
        record.output_dir = c.output_dir;
        record.format = c.format;
        // Filling "{bad}" would throw FilenamePatternError. Each case ends with a log line
        // instead, which shows that the folder and format are checked before the pattern.
        record.filename_pattern = "{bad}";  // never reached: the folder and format come first
        EXPECT_EQ(build(), std::nullopt);
        EXPECT_THAT(logged, ElementsAre(c.message));
    }
}

TEST_F(BuildOutputPath, StaysInsideTheFolder) {
    record.name = "../../x";
    record.filename_pattern = "{name}";
    EXPECT_EQ(build(), in_folder(".._.._x.mp3"));
    record.name = "Studio";
    record.filename_pattern = "sub/../{name}_{seq}";
    // The "sub/.." part is gone from the returned path, so the path checked and the path returned
    // are the same.
    EXPECT_EQ(build(), in_folder("Studio_001.mp3")) << "the path the tool opens is the one that was checked";

    // "{ts}/../../{name}" goes down one level and up two. Each pattern is refused with overwriting
    // both off and on, and no log line is written.
    for (const char* pattern : {"../x_{name}", "/tmp/x_{name}", "{ts}/../../{name}", "a/../../{name}_{seq}"}) {
        SCOPED_TRACE(pattern);
        record.filename_pattern = pattern;
        EXPECT_THROW(build(), RecordingOutsideFolderError);
        record.overwrite_existing = true;
        EXPECT_THROW(build(), RecordingOutsideFolderError);
        record.overwrite_existing = false;
    }
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(BuildOutputPath, RelativeFolderIsTakenFromTheCurrentFolder) {
    std::filesystem::create_directory(folder.path() / "-rec");
    // The earlier current folder is saved so it can be restored after the build, because a
    // relative output_dir is resolved against the current folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    record.output_dir = "-rec";
    record.filename_pattern = "{name}";
    const auto path = build();
    std::filesystem::current_path(previous);
    // The result is absolute, so it still points into the test folder after the current folder has
    // been restored.
    EXPECT_EQ(path, in_folder("-rec/Studio.mp3"));
}

TEST_F(BuildOutputPath, MalformedPatternOrTimestampThrowsWithoutLogging) {
    record.filename_pattern = "{ts}_{when}";
    EXPECT_THROW(build(), FilenamePatternError);
    record.filename_pattern = "{ts}";
    record.timestamp_format = "YYYY %j";
    // A bad timestamp format throws its own error type, separate from FilenamePatternError.
    EXPECT_THROW(build(), TimestampFormatError);
    EXPECT_THAT(logged, IsEmpty());
}

}  // namespace
}  // namespace quillmere
