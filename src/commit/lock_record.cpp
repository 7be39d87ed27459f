// SPDX-License-Identifier: MIT
#include "lock_record.h"
#include "locks.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

// Turns a lock holder into the lock file's text and back, and judges from a parsed record whether
// the run that left it may still be working. Writing and parsing walk KEYS in the same order, so
// the lines have one fixed sequence between header and end line. The judgement relies on that
// parse: a partial text arrives as no record and so proves nothing. No disk is touched here; text
// goes in and out as strings.
constexpr std::array<std::string_view, 6> KEYS{"machine", "boot",          "host",
                                               "process", "process-start", "started"};
constexpr std::string_view END_LINE = "end\n";

// The pointers stand in the order of KEYS, so index i means the same field in both. The process
// number goes through a string, as it must be checked before it enters the holder.
std::array<std::string*, KEYS.size()> fields_of(LockHolder& holder, std::string& process) {
    return {&holder.machine, &holder.boot,          &holder.host,
            &process,        &holder.process_start, &holder.started};
}

// The next line of `text` without its line end; nothing when no line end
// comes.
std::optional<std::string_view> next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

std::optional<std::uint64_t> parse_number(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end test refuses "12x"; a
    // number too big for 64 bits comes back as an error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string lock_text(const LockHolder& holder) {
    // These must keep the order of KEYS. An empty value still gets its space, as in "boot ", which
    // parse_holder reads back as empty.
    const std::array<std::string, KEYS.size()> values{
        holder.machine,       holder.boot,   holder.host, std::to_string(holder.process),
        holder.process_start, holder.started};
    std::string text(LOCK_HEADER);
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        text += std::string(KEYS[i]) + " " + values[i] + "\n";
    }
    return text + std::string(END_LINE);
}

namespace {

std::optional<LockHolder> parse_holder(std::string_view text) {
    LockHolder holder;
    std::string process;
    const auto fields = fields_of(holder, process);
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        const std::optional<std::string_view> line = next_line(text);
        // The size test keeps the index below in range. The space test refuses "process-start 77"
        // where "process" is due, though it starts with that key.
        if (!line || !line->starts_with(KEYS[i]) || line->size() <= KEYS[i].size() ||
            (*line)[KEYS[i].size()] != ' ') {
            return std::nullopt;
        }
        *fields[i] = line->substr(KEYS[i].size() + 1);
    }
    const std::optional<std::uint64_t> number = parse_number(process);
    // The rest must be exactly the end line, so a text cut before its last line end, or with more
    // after it, is refused.
    if (!number || text != END_LINE) {
        return std::nullopt;
    }
    holder.process = *number;
    return holder;
}

}  // namespace

std::optional<LockRecord> parse_lock_text(std::string_view text) {
    // Only the run that holds the lock writes the release over it, also
    // over what a failed write left: it proves the lock free by itself.
    if (text.starts_with(RELEASED_HEADER)) {
        text.remove_prefix(RELEASED_HEADER.size());
        return LockRecord{parse_holder(text).value_or(LockHolder()), true};
    }
    if (!text.starts_with(LOCK_HEADER)) {
        return std::nullopt;
    }
    text.remove_prefix(LOCK_HEADER.size());
    const std::optional<LockHolder> holder = parse_holder(text);
    return holder ? std::optional<LockRecord>(LockRecord{*holder, false}) : std::nullopt;
}

LeftLock judge_left_lock(const std::optional<LockRecord>& record, const LockHolder& self,
                         const std::function<platform::ProcessSeen(std::uint64_t)>& look) {
    if (!record) {
        return LeftLock::unreadable;
    }
    if (record->released) {
        return LeftLock::stale;
    }
    const LockHolder& holder = record->holder;
    // Without the system's identities nothing proves the lock this boot's.
    if (self.machine.empty() || self.boot.empty() || holder.machine != self.machine ||
        holder.boot != self.boot) {
        return LeftLock::held;
    }
    // Asked only now, because a process number means something only on the same computer since the
    // same boot.
    const platform::ProcessSeen seen = look(holder.process);
    if (!seen.alive) {
        return LeftLock::stale;
    }
    if (seen.start.empty()) {
        return LeftLock::held;
    }
    // Process 412 recorded with start "9001" but seen with "9500" is another process that got the
    // number later, so the lock is stale.
    return seen.start == holder.process_start ? LeftLock::running : LeftLock::stale;
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the earlier time, also before 1970, so the time of day below is never
    // negative: 15:49:17 is 56957 seconds after the day's start.
    const sys_seconds seconds = floor<std::chrono::seconds>(time);
    const sys_days day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string scratch_name(std::string_view stem, const LockHolder& holder) {
    std::string name(stem);
    name += '.';
    // Host "PC.lan" and process 77 with stem "tmp" give "tmp.PC_lan-77.txt".
    for (const char c : holder.host) {
        name.push_back(is_name_character(c) ? c : '_');
    }
    return name + "-" + std::to_string(holder.process) + ".txt";
}
