/*
 * Builds encoder records: new_encoder_record starts from a copy of default_encoder_record, then
 * overrides the name with its number, clears enabled and sets the server to localhost.
 */
#include "engine/encoder_config.h"

namespace quillmere {

EncoderConfig default_encoder_record() {
    EncoderConfig record;
    record.name = "Encoder";
    record.encoder_type = "remote";
    record.format = "mp3";
    record.bitrate_mode = "CBR";
    record.bitrate_kbps = 128;
    return record;
}

EncoderConfigPtr new_encoder_record(int number) {
    auto encoder = std::make_shared<EncoderConfig>(default_encoder_record());
    encoder->name = "Encoder " + std::to_string(number);
    encoder->enabled = false;
    encoder->server = "localhost";
    return encoder;
}

}  // namespace quillmere
