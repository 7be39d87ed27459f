// SPDX-License-Identifier: MIT
#include "record.h"

#include <charconv>

#include "buffered_io.h"
#include "files.h"
#include "messages.h"

namespace {

// Builds and parses records of keyed lines, and carries them to and from the disk. Parsing goes
// from the header through the fields to the end line, then hands the rest to add_appended, which
// is lenient where the main part is strict. Reading a file tells a missing record from an
// incomplete one and from a usable one. Replacing a record first creates the scratch file through
// create_record_file, so the new text is synced before the rename puts it under the real name.
constexpr std::string_view RECORD_END = "end";

// The next line without its LF; nothing at the end of the text.
std::optional<std::string_view> next_line(std::string_view& text) {
    // Only an empty rest ends the lines; a last one without its LF is still returned. "a\nb" gives
    // "a", then "b", then nothing.
    if (text.empty()) {
        return std::nullopt;
    }
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0, nothing would be cut off and the caller's
    // loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

std::optional<std::int64_t> number_in(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // "-3" is a number here, while "+3", " 3", "3x" and an empty text are not.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The fields added after the record's end, once what they say was on the
// disk: each whole line, ended by its LF. One cut short, by a run killed
// as it wrote it, is not there.
void add_appended(std::string_view text, RecordFields& fields) {
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0) {
            // The record was already whole at its end line, so a malformed line here only stops
            // the reading; the fields before it stay.
            return;
        }
        fields.add(std::string(line.substr(0, space)), std::string(line.substr(space + 1)));
    }
}

}  // namespace

bool RecordFields::add(std::string key, std::string value) {
    // A line end would split the value into a second line when read back. Spaces are fine in a
    // value, as readers split at the first one, but a key must hold none.
    if (value.find('\n') != std::string::npos) {
        return false;
    }
    fields_.emplace_back(std::move(key), std::move(value));
    return true;
}

void RecordFields::add(std::string key, std::int64_t value) {
    fields_.emplace_back(std::move(key), std::to_string(value));
}

std::optional<std::string> RecordFields::text(std::string_view key) const {
    // The first match wins, so a field appended after the end does not override an earlier one of
    // the same key; list() shows both.
    for (const auto& [name, value] : fields_) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> RecordFields::number(std::string_view key) const {
    const std::optional<std::string> value = text(key);
    // Only the first value is tried: when it is no number, a later one of the same key is not
    // looked at.
    return value ? number_in(*value) : std::nullopt;
}

std::vector<std::string> RecordFields::list(std::string_view key) const {
    std::vector<std::string> values;
    for (const auto& [name, value] : fields_) {
        if (name == key) {
            values.push_back(value);
        }
    }
    return values;
}

std::string record_text(std::string_view title, int version, const RecordFields& fields) {
    // Title "tidy", version 2 and a field a of 1 give the lines "tidy 2", "a 1" and "end".
    std::string text = std::string(title) + " " + std::to_string(version) + "\n";
    for (const auto& [key, value] : fields.fields_) {
        text += key;
        text += ' ';
        text += value;
        text += '\n';
    }
    return text + std::string(RECORD_END) + "\n";
}

std::optional<ParsedRecord> parse_record(std::string_view text, std::string_view title) {
    const std::optional<std::string_view> header = next_line(text);
    // The size test comes before the index, and the space test refuses a longer title that merely
    // begins with this one.
    if (!header || header->size() <= title.size() || header->substr(0, title.size()) != title ||
        (*header)[title.size()] != ' ') {
        return std::nullopt;
    }
    const std::optional<std::int64_t> version = number_in(header->substr(title.size() + 1));
    // Checked before the cast, so the 64-bit number fits an int; 0 and 1000 pass, 1001 does not.
    if (!version || *version < 0 || *version > 1000) {
        return std::nullopt;
    }
    ParsedRecord parsed{static_cast<int>(*version), {}};
    for (std::optional<std::string_view> line = next_line(text); line; line = next_line(text)) {
        // Tested before the split, as this line has no space and would be refused as a field.
        // next_line has already moved `text` past it, so what is left is the appended part.
        if (*line == RECORD_END) {
            add_appended(text, parsed.fields);
            return parsed;
        }
        const std::size_t space = line->find(' ');
        if (space == std::string_view::npos || space == 0) {
            return std::nullopt;
        }
        // The result can be ignored: the value comes from one line and so holds no line end.
        parsed.fields.add(std::string(line->substr(0, space)),
                          std::string(line->substr(space + 1)));
    }
    // Written and synced before anything it names was made, or put in its
    // place whole: a record without its end names nothing.
    return std::nullopt;
}

ReadRecord read_record_file(platform::FileSystem& disk, const std::string& path,
                            std::string_view title,
                            void (*before_stopping)(platform::SystemError)) {
    platform::Result<platform::File> file = disk.open_for_reading(path.c_str());
    if (!file) {
        const platform::SystemError error = file.error();
        // Only a file that is not there counts as no record. Another error must not pass for that,
        // or the run would go on as if nothing had been left.
        if (platform::is_not_there(error)) {
            return {};
        }
        // This has to come before the report, which does not return.
        if (before_stopping) {
            before_stopping(error);
        }
        report_failure_and_stop({MSG_RECORD_UNREADABLE}, path, error);
    }
    std::string text;
    {
        ByteReader reader(disk, std::move(*file), path, false);
        for (int byte = reader.get(); byte != END_OF_FILE; byte = reader.get()) {
            text.push_back(static_cast<char>(byte));
        }
    }
    std::optional<ParsedRecord> parsed = parse_record(text, title);
    // parse_record does not say why it failed, so an empty file, another title or a malformed line
    // also end up as cut_short.
    if (!parsed) {
        return {RecordState::cut_short, {}};
    }
    return {RecordState::readable, std::move(*parsed)};
}

RecordWritten create_record_file(platform::FileSystem& disk, const platform::Directory& folder,
                                 const std::string& name, const std::string& text) {
    platform::Result<platform::File> file = disk.create_record_in(folder, name);
    if (!file) {
        // `made` is false, so the caller knows that this call created nothing, and a file that
        // already had the name is left alone.
        return {file.error(), false};
    }
    ByteWriter writer(disk, std::move(*file), false);
    for (char byte : text) {
        writer.put(byte);
    }
    if (!writer.finish(true)) {
        // The error is taken before the removal, so the caller learns why the writing failed.
        // `made` stays true although the file is removed again.
        const platform::SystemError error = writer.error();
        static_cast<void>(disk.remove_file_in(folder, name));
        return {error, true};
    }
    return {{}, true};
}

platform::Status replace_record_file(platform::FileSystem& disk, const platform::Directory& folder,
                                     const std::string& name, const std::string& scratch,
                                     const std::string& text) {
    // Under the collection's lock only this run writes the scratch: one
    // that is there was left by a run that was killed before its rename.
    static_cast<void>(disk.remove_file_in(folder, scratch));
    // If the old scratch could not be removed, this fails because the name is taken. A failed
    // write has already removed its own file, so nothing is cleaned up here.
    if (const RecordWritten written = create_record_file(disk, folder, scratch, text);
        !written.status) {
        return written.status;
    }
    const platform::Result<platform::Replaced> replaced =
        disk.replace_file_in(folder, scratch, name);
    if (!replaced) {
        const platform::SystemError error = replaced.error();
        static_cast<void>(disk.remove_file_in(folder, scratch));
        return error;
    }
    // The rename is done by now, so a failure returned here concerns only its durability and does
    // not mean that the old record is still in place.
    return replaced->durable;
}
