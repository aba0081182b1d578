/*
 * Converts between the program's settings state and the JSON settings document.
 * settings_to_document writes the top-level members and one entry per encoder, and passes each
 * password through the given encryptor. settings_from_document reads leniently: it starts from
 * defaults, and MemberReader moves each known member into its field. A value it cannot take, a
 * number given as text, or an unknown member becomes a SettingsNote in loaded.notes, marked lost
 * when the next save would not write the value back as read. Stored passwords are opened through
 * the given opener. A token that cannot be opened stays in the record, and entry_for writes it
 * back unchanged.
 */
#include "settings/settings_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

using nlohmann::ordered_json;

const char* const REMOTE = "remote";

// Writes only the members this record's kind uses: vbr_quality (null when unset) or bitrate_kbps
// depending on uses_vbr_quality, and the server members or the file-output members depending on
// encoder_type.
ordered_json entry_for(const EncoderConfig& record, const PasswordEncryptor& encrypt) {
    ordered_json entry = ordered_json::object();
    entry["name"] = record.name;
    entry["enabled"] = record.enabled;
    entry["encoder_type"] = record.encoder_type;
    entry["format"] = record.format;
    entry["bitrate_mode"] = record.bitrate_mode;
    entry["sample_rate"] = record.sample_rate;
    entry["channels"] = record.channels;
    if (uses_vbr_quality(record.bitrate_mode, record.format)) {
        entry["vbr_quality"] = record.vbr_quality ? ordered_json(*record.vbr_quality) : ordered_json(nullptr);
    } else {
        entry["bitrate_kbps"] = record.bitrate_kbps;
    }
    if (record.encoder_type == REMOTE) {
        entry["server"] = record.server;
        entry["port"] = record.port;
        entry["mount"] = record.mount;
        entry["user"] = record.user;
        // With no password in the record but a token that could not be opened, the token is
        // written back as it was read, so a save does not lose a password the current key cannot
        // open. A password typed in is encrypted instead.
        const bool keep_token = record.password.empty() && !record.unopened_password_token.empty();
        entry["password_enc"] = keep_token ? record.unopened_password_token : encrypt(record.password);
        entry["stream_title"] = record.stream_title;
        entry["stream_genre"] = record.stream_genre;
        entry["stream_url"] = record.stream_url;
    } else {
        entry["output_dir"] = record.output_dir;
        entry["filename_pattern"] = record.filename_pattern;
        entry["timestamp_format"] = record.timestamp_format;
        entry["overwrite_existing"] = record.overwrite_existing;
    }
    return entry;
}

const ordered_json* member(const ordered_json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// How a value is named in a log line: scalars as JSON (long text cut short), lists and objects by
// their size only. They are never printed whole: printing recurses once per level, so a deeply
// nested value would overflow the stack, and a long one would flood the log.
std::string describe(const ordered_json& value) {
    constexpr std::size_t SHOWN_BYTES = 60;
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    switch (value.type()) {
        case ordered_json::value_t::array:
            return value.empty() ? "an empty list" : "a list of " + count(value.size(), "value", "values");
        case ordered_json::value_t::object:
            return value.empty() ? "an empty object" : "an object of " + count(value.size(), "member", "members");
        case ordered_json::value_t::string: {
            std::string text = value.get<std::string>();
            if (text.size() > SHOWN_BYTES) {
                std::size_t cut = SHOWN_BYTES;
                while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
                text = text.substr(0, cut) + "...";
            }
            // Dumping the shortened text as a JSON string quotes and escapes it.
            return ordered_json(text).dump();
        }
        default:
            // Numbers, booleans and null print as their JSON text.
            return value.dump();
    }
}

// An integer member's value: a JSON number with an integral value that an int holds, or text that
// is exactly such a number (noted: the file said text). Otherwise why not.
struct IntegerRead {
    std::optional<int> number;
    bool from_text = false;
    // The reason that remains when no number is taken. It is changed to "in range" only when an
    // integral value falls outside int.
    const char* refusal = "a whole number";
};

IntegerRead integer_value(const ordered_json& value) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    IntegerRead read;
    // Unsigned and signed JSON integers are stored apart. An unsigned value can only overflow
    // upward, so only INT_MAX is checked.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(highest)) read.number = static_cast<int>(number);
        else read.refusal = "a whole number in range";
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= lowest && number <= highest) read.number = static_cast<int>(number);
        else read.refusal = "a whole number in range";
    } else if (value.is_number_float()) {
        const auto number = value.get<double>();
        // 2.5 and NaN stop here with "a whole number", and 3.0 is taken as 3. An infinity passes
        // this test but fails the range check.
        if (std::trunc(number) != number) return read;
        if (number >= lowest && number <= highest) read.number = static_cast<int>(number);
        else read.refusal = "a whole number in range";
    } else if (value.is_string()) {
        // Only the plain decimal form: no sign but '-', no spaces, nothing after the digits.
        const auto& text = value.get_ref<const std::string&>();
        int number = 0;
        const char* end = text.data() + text.size();
        // from_chars accepts a leading "-" but not "+" or spaces. "12abc" stops early and is
        // refused, and text beyond int's range gives an error, so both keep the plain refusal.
        const auto [stop, error] = std::from_chars(text.data(), end, number);
        if (!text.empty() && error == std::errc() && stop == end) {
            read.number = number;
            read.from_text = true;
        }
    }
    return read;
}

// Reads the members of one object (the top level or an encoder entry) into fields, and notes each
// value it could not take as written.
class MemberReader {
public:
    // `owner`: how a line names the object, at its start ("Live: the settings file's" or
    // "The settings file's").
    MemberReader(const ordered_json& object, std::string owner, std::vector<SettingsNote>& notes)
        : object_(object), owner_(std::move(owner)), notes_(notes) {}

    // An absent member leaves the field at its default. A value of the wrong type also leaves it,
    // and the lost note shows the value that is kept, as JSON.
    void take(const char* name, std::string& field) {
        const auto* value = member(object_, name);
        if (value == nullptr) return;
        if (value->is_string()) field = value->get<std::string>();
        else replaced(name, *value, "text", ordered_json(field).dump());
    }

    void take(const char* name, bool& field) {
        const auto* value = member(object_, name);
        if (value == nullptr) return;
        if (value->is_boolean()) field = value->get<bool>();
        else replaced(name, *value, "true or false", field ? "true" : "false");
    }

    void take(const char* name, int& field) {
        const auto* value = member(object_, name);
        if (value == nullptr) return;
        const IntegerRead read = integer_value(*value);
        if (read.number) {
            field = *read.number;
            // Text that is exactly a number is used but noted. The note is not marked lost,
            // because the value is kept and only its form changes on the next save.
            if (read.from_text) read_as_number(name, *value, *read.number);
        } else {
            replaced(name, *value, read.refusal, std::to_string(field));
        }
    }

    void take(const char* name, std::optional<int>& field) {
        const auto* value = member(object_, name);
        if (value == nullptr) return;
        // Null is a valid value here and clears the field without a note.
        if (value->is_null()) {
            field.reset();
            return;
        }
        const IntegerRead read = integer_value(*value);
        if (read.number) {
            field = *read.number;
            if (read.from_text) read_as_number(name, *value, *read.number);
        } else {
            replaced(name, *value, read.refusal, field ? std::to_string(*field) : "null");
        }
    }

    void take(const char* name, std::optional<std::string>& field) {
        const auto* value = member(object_, name);
        // Null is treated like absence: the field keeps what it held.
        if (value == nullptr || value->is_null()) return;
        if (value->is_string()) field = value->get<std::string>();
        else replaced(name, *value, "text or null", field ? ordered_json(*field).dump() : "null");
    }

    // Notes every member whose name is not in `known`: the next save would leave it out.
    template <std::size_t N>
    void leave_out_unknown(const std::array<std::string_view, N>& known) {
        // Every member whose name is not listed is noted as lost, because the next save writes
        // only known members.
        for (const auto& item : object_.items()) {
            if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
            // Only the name: an unknown member may hold a password in plain words.
            note(owner_ + " member " + ordered_json(item.key()).dump() + " is not a setting of this program; it is left out.",
                 true);
        }
    }

    // Notes marked lost: the value read is replaced by `used` and will not be written back.
    void replaced(const char* name, const ordered_json& held, const std::string& expected, const std::string& used) {
        note(owner_ + " " + name + " holds " + describe(held) + ", which is not " + expected + "; " + used +
                 " is used instead.",
             true);
    }

    // `lost` is true when the next save would drop or change a value the file holds.
    void note(std::string line, bool lost) { notes_.push_back({std::move(line), lost}); }

private:
    void read_as_number(const char* name, const ordered_json& held, int number) {
        note(owner_ + " " + name + " holds the text " + describe(held) + "; the number " + std::to_string(number) +
                 " is used.",
             false);
    }

    const ordered_json& object_;
    std::string owner_;
    std::vector<SettingsNote>& notes_;
};

// These lists must name every member that settings_from_document and record_from read, or a member
// that is read would also be reported as left out.
constexpr std::array<std::string_view, 3> TOP_LEVEL_MEMBERS{"input_device", "meter_visible", "encoders"};
// The 21 names entry_for can write; password_enc is read by open_password rather than record_from.
constexpr std::array<std::string_view, 21> ENTRY_MEMBERS{
    "name",          "enabled",      "encoder_type", "format",         "bitrate_mode",     "sample_rate",
    "channels",      "vbr_quality",  "bitrate_kbps", "server",         "port",             "mount",
    "user",          "password_enc", "stream_title", "stream_genre",   "stream_url",       "output_dir",
    "filename_pattern", "timestamp_format", "overwrite_existing"};

// How the lines about entry `position` (from 1) name it: by its name, or by its place when
// the name cannot be used.
std::string entry_label(const ordered_json& entry, std::size_t position) {
    const auto* name = member(entry, "name");
    // A name that is not text falls back to the entry's place: a third entry whose name is 5 is
    // called "Encoder entry 3".
    if (name != nullptr && name->is_string()) return name->get<std::string>();
    return "Encoder entry " + std::to_string(position);
}

EncoderConfig record_from(MemberReader& entry) {
    // Starting from the default record means every member that is absent or refused keeps its
    // default value.
    EncoderConfig record = default_encoder_record();  // what absent members read as
    entry.take("name", record.name);
    entry.take("enabled", record.enabled);
    entry.take("encoder_type", record.encoder_type);
    entry.take("format", record.format);
    entry.take("bitrate_mode", record.bitrate_mode);
    entry.take("bitrate_kbps", record.bitrate_kbps);
    entry.take("stream_title", record.stream_title);
    entry.take("stream_genre", record.stream_genre);
    entry.take("stream_url", record.stream_url);
    entry.take("vbr_quality", record.vbr_quality);
    entry.take("sample_rate", record.sample_rate);
    entry.take("channels", record.channels);
    entry.take("server", record.server);
    entry.take("port", record.port);
    entry.take("mount", record.mount);
    entry.take("user", record.user);
    entry.take("output_dir", record.output_dir);
    entry.take("filename_pattern", record.filename_pattern);
    entry.take("timestamp_format", record.timestamp_format);
    entry.take("overwrite_existing", record.overwrite_existing);
    // Runs after all the takes, so the unknown-member notes follow the notes about values.
    entry.leave_out_unknown(ENTRY_MEMBERS);
    return record;
}

// The record's password from its stored token. A token the key cannot open stays in the record,
// to be written back unchanged: losing key.bin, or starting with another machine's, must not cost
// the stored password.
void open_password(const ordered_json& entry, const std::string& label, MemberReader& reader, EncoderConfig& record,
                   const PasswordOpener& open_token, LoadedSettings& loaded) {
    const auto* token = member(entry, "password_enc");
    // An absent or null token means no password, and nothing is noted.
    if (token == nullptr || token->is_null()) return;
    if (!token->is_string()) {
        // A token that is not text is dropped, and this is noted as lost.
        reader.replaced("password_enc", *token, "text", "no password");
        return;
    }
    std::optional<std::string> password;
    try {
        password = open_token(*token);
    } catch (const config_store::KeyFileError& failure) {
        if (!loaded.key_problem) loaded.key_problem = failure.what();
    }
    if (password) {
        record.password = std::move(*password);
        return;
    }
    // Kept for entry_for, which writes it back while the password stays empty.
    record.unopened_password_token = token->get<std::string>();
    // A recording uses no password: nothing waits for one.
    if (record.encoder_type == REMOTE) reader.note(label + ": " + UNOPENED_PASSWORD_REASON + ".", false);
}

}  // namespace

bool LoadedSettings::lost_anything() const {
    // True when at least one note is marked lost, meaning a save would change what the file holds.
    return std::any_of(notes.begin(), notes.end(), [](const SettingsNote& note) { return note.lost; });
}

ordered_json settings_to_document(const SettingsState& state, const PasswordEncryptor& encrypt) {
    ordered_json encoders = ordered_json::array();
    for (const auto& record : state.encoders) encoders.push_back(entry_for(*record, encrypt));
    ordered_json document = ordered_json::object();
    // An unset input device is written as null, which the reader takes back as unset.
    document["input_device"] = state.input_device ? ordered_json(*state.input_device) : ordered_json(nullptr);
    document["meter_visible"] = state.meter_visible;
    document["encoders"] = std::move(encoders);
    return document;
}

LoadedSettings settings_from_document(const ordered_json& document, const PasswordOpener& open_token) {
    LoadedSettings loaded;
    // A document that is not an object gives the default state and one lost note; nothing else is
    // read.
    if (!document.is_object()) {
        loaded.notes.push_back({"The settings file holds " + describe(document) +
                                    ", not an object of settings; the default settings are used.",
                                true});
        return loaded;
    }
    MemberReader top(document, "The settings file's", loaded.notes);
    top.take("input_device", loaded.state.input_device);
    top.take("meter_visible", loaded.state.meter_visible);
    top.leave_out_unknown(TOP_LEVEL_MEMBERS);
    const auto* encoders = member(document, "encoders");
    // A missing encoders member gives no encoders and no note.
    if (encoders == nullptr) return loaded;
    if (!encoders->is_array()) {
        top.note("The settings file's encoders holds " + describe(*encoders) + ", which is not a list; no encoders are loaded.",
                 true);
        return loaded;
    }
    std::size_t position = 0;
    for (const auto& entry : *encoders) {
        // Positions count from 1 and include entries that are skipped, so each label matches the
        // entry's place in the file.
        ++position;
        if (!entry.is_object()) {
            top.note("The settings file's encoder entry " + std::to_string(position) + " holds " + describe(entry) +
                         ", which is not an encoder; it is left out.",
                     true);
            continue;
        }
        const std::string label = entry_label(entry, position);
        MemberReader reader(entry, label + ": the settings file's", loaded.notes);
        // Records are shared so that the state and whoever edits them hold the same objects.
        auto record = std::make_shared<EncoderConfig>(record_from(reader));
        open_password(entry, label, reader, *record, open_token, loaded);
        loaded.state.encoders.push_back(std::move(record));
    }
    return loaded;
}

}  // namespace quillmere
