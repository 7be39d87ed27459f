// SPDX-License-Identifier: MIT
// Byte-wise reading and writing through large buffers, with the text rules
// of the platform applied in the code rather than by a C runtime.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_content.h"
#include "files.h"
#include "result.h"
#include "system_error.h"

inline constexpr int END_OF_FILE = -1;

class ByteReader {
  public:
    // Reads the open file `file`, opened by `files`; `name` is what a read
    // error reports. With `text` set on a CR LF platform, a CR LF pair reads
    // as one LF.
    ByteReader(platform::Files& files, platform::File file, std::string_view name, bool text);
    // Reads bytes held in memory.
    explicit ByteReader(std::string_view bytes);

    // The next byte (0 to 255), or END_OF_FILE at the real end of the file.
    int get();
    // Up to `count` bytes ahead of the position, fewer only at the end.
    std::string_view peek(std::size_t count);
    // The file read, when there is one.
    const platform::File* file() const { return file_ ? &*file_ : nullptr; }
    // From now on a read error ends the reading as if the file ended there,
    // and read_failed() tells the two apart, instead of ending the run: a
    // reader that works ahead reports the error only where it belongs.
    void keep_read_errors() { keep_read_errors_ = true; }
    bool read_failed() const { return read_failed_; }
    // Why it failed, once read_failed().
    platform::SystemError read_error() const { return read_error_; }
    // The content of the bytes read from the file so far, as the file holds
    // them (before any CR LF is folded), and those peeked at.
    const FileContent& content_read() const { return content_; }

  private:
    bool fill(std::size_t count);

    platform::Files* files_ = nullptr;
    std::optional<platform::File> file_;
    std::string name_;
    bool fold_crlf_ = false;
    bool keep_read_errors_ = false;
    bool read_failed_ = false;
    platform::SystemError read_error_;
    std::vector<char> storage_;
    // The bytes read from: storage_ for a file (its buffer survives a move
    // of the reader), the caller's bytes otherwise.
    const char* data_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    FileContent content_;
};

class ByteWriter {
  public:
    // Writes to `file`, opened by `files`; with `text` set on a CR LF
    // platform, each LF is written as CR LF.
    ByteWriter(platform::Files& files, platform::File file, bool text);
    // Keeps everything written in memory, for contents().
    ByteWriter() = default;

    // False once any write has failed; nothing more is written after that.
    bool put(char byte) {
        if (byte == '\n' && crlf_) {
            buffer_.push_back('\r');
        }
        buffer_.push_back(byte);
        return buffer_.size() < FLUSH_SIZE ? !failed_ : flush();
    }
    bool flush();
    // Flushes, forces the data to the disk when `durable`, and closes.
    bool finish(bool durable);
    const std::string& contents() const { return buffer_; }
    // Why the first failed write, sync or close failed.
    platform::SystemError error() const { return error_; }
    // The content of the bytes handed to the file so far, as written.
    const FileContent& content_written() const { return content_; }

  private:
    void note(const platform::Status& done);

    static constexpr std::size_t FLUSH_SIZE = std::size_t{256} * 1024;

    platform::Files* files_ = nullptr;
    std::optional<platform::File> file_;
    bool crlf_ = false;
    bool failed_ = false;
    platform::SystemError error_;
    std::string buffer_;
    FileContent content_;
};
