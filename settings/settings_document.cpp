#include "settings/settings_document.h"

#include <cmath>
#include <limits>

#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

using nlohmann::ordered_json;

const char* const REMOTE = "remote";

ordered_json entry_for(const EncoderConfig& record, const HeldTokens& held, const PasswordEncryptor& encrypt) {
    ordered_json entry = ordered_json::object();
    entry["name"] = record.name;
    entry["enabled"] = record.enabled;
    entry["encoder_type"] = record.encoder_type;
    entry["format"] = record.format;
    entry["bitrate_mode"] = record.bitrate_mode;
    entry["sample_rate"] = record.sample_rate;
    entry["channels"] = record.channels;
    if (record.bitrate_mode == "VBR" && VBR_QUALITY_FORMATS.count(record.format) != 0) {
        entry["vbr_quality"] = record.vbr_quality ? ordered_json(*record.vbr_quality) : ordered_json(nullptr);
    } else {
        entry["bitrate_kbps"] = record.bitrate_kbps;
    }
    if (record.encoder_type == REMOTE) {
        entry["server"] = record.server;
        entry["port"] = record.port;
        entry["mount"] = record.mount;
        entry["user"] = record.user;
        const std::string* kept = record.password.empty() ? held.find(record) : nullptr;
        entry["password_enc"] = kept != nullptr ? *kept : encrypt(record.password);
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

std::optional<int> integer_value(const ordered_json& value) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(highest)) return static_cast<int>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= lowest && number <= highest) return static_cast<int>(number);
    } else if (value.is_number_float()) {
        const auto number = value.get<double>();
        if (std::trunc(number) == number && number >= lowest && number <= highest) return static_cast<int>(number);
    }
    return std::nullopt;
}

void take(const ordered_json& entry, const char* name, std::string& field) {
    const auto* value = member(entry, name);
    if (value != nullptr && value->is_string()) field = value->get<std::string>();
}

void take(const ordered_json& entry, const char* name, bool& field) {
    const auto* value = member(entry, name);
    if (value != nullptr && value->is_boolean()) field = value->get<bool>();
}

void take(const ordered_json& entry, const char* name, int& field) {
    const auto* value = member(entry, name);
    if (value == nullptr) return;
    if (const auto number = integer_value(*value)) field = *number;
}

void take(const ordered_json& entry, const char* name, std::optional<int>& field) {
    const auto* value = member(entry, name);
    if (value == nullptr) return;
    if (value->is_null()) {
        field.reset();
    } else if (const auto number = integer_value(*value)) {
        field = *number;
    }
}

// The values an entry's absent members take: the record defaults, plus those of the five
// fields the record leaves without one.
EncoderConfig entry_defaults() {
    EncoderConfig record;
    record.name = "Encoder";
    record.encoder_type = REMOTE;
    record.format = "mp3";
    record.bitrate_mode = "CBR";
    record.bitrate_kbps = 128;
    return record;
}

EncoderConfig record_from(const ordered_json& entry) {
    EncoderConfig record = entry_defaults();
    take(entry, "name", record.name);
    take(entry, "enabled", record.enabled);
    take(entry, "encoder_type", record.encoder_type);
    take(entry, "format", record.format);
    take(entry, "bitrate_mode", record.bitrate_mode);
    take(entry, "bitrate_kbps", record.bitrate_kbps);
    take(entry, "stream_title", record.stream_title);
    take(entry, "stream_genre", record.stream_genre);
    take(entry, "stream_url", record.stream_url);
    take(entry, "vbr_quality", record.vbr_quality);
    take(entry, "sample_rate", record.sample_rate);
    take(entry, "channels", record.channels);
    take(entry, "server", record.server);
    take(entry, "port", record.port);
    take(entry, "mount", record.mount);
    take(entry, "user", record.user);
    take(entry, "output_dir", record.output_dir);
    take(entry, "filename_pattern", record.filename_pattern);
    take(entry, "timestamp_format", record.timestamp_format);
    take(entry, "overwrite_existing", record.overwrite_existing);
    return record;
}

}  // namespace

void HeldTokens::hold(const EncoderConfigPtr& record, std::string token) {
    tokens_.emplace_back(record, std::move(token));
}

const std::string* HeldTokens::find(const EncoderConfig& record) const {
    for (const auto& [owner, token] : tokens_) {
        if (owner.lock().get() == &record) return &token;
    }
    return nullptr;
}

ordered_json settings_to_document(const SettingsState& state, const HeldTokens& held, const PasswordEncryptor& encrypt) {
    ordered_json encoders = ordered_json::array();
    for (const auto& record : state.encoders) encoders.push_back(entry_for(*record, held, encrypt));
    ordered_json document = ordered_json::object();
    document["input_device"] = state.input_device ? ordered_json(*state.input_device) : ordered_json(nullptr);
    document["meter_visible"] = state.meter_visible;
    document["encoders"] = std::move(encoders);
    return document;
}

LoadedSettings settings_from_document(const ordered_json& document, const PasswordDecryptor& decrypt) {
    LoadedSettings loaded;
    if (!document.is_object()) return loaded;
    if (const auto* device = member(document, "input_device"); device != nullptr && device->is_string()) {
        loaded.state.input_device = device->get<std::string>();
    }
    take(document, "meter_visible", loaded.state.meter_visible);
    const auto* encoders = member(document, "encoders");
    if (encoders == nullptr || !encoders->is_array()) return loaded;
    for (const auto& entry : *encoders) {
        if (!entry.is_object()) continue;
        auto record = std::make_shared<EncoderConfig>(record_from(entry));
        const auto* token = member(entry, "password_enc");
        if (token != nullptr) {
            try {
                record->password = decrypt(*token);
            } catch (const config_store::KeyFileError& failure) {
                if (!loaded.key_problem) loaded.key_problem = failure.what();
                if (token->is_string()) loaded.held_tokens.hold(record, token->get<std::string>());
            }
        }
        loaded.state.encoders.push_back(std::move(record));
    }
    return loaded;
}

}  // namespace quillmere
