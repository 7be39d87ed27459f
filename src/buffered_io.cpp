// SPDX-License-Identifier: MIT
#include "buffered_io.h"

#include <cstring>

#include "files.h"
#include "messages.h"
#include "system_error.h"

namespace {

// Buffers file bytes in both directions, so that callers work a byte at a time while the system
// sees large reads and writes. The reader takes its bytes through fill(), which refills the
// buffer; the writer's bytes collect until flush() hands them over, and finish() ends the file.
// Both feed the raw bytes to a FileContent, and both also work without a file, purely in memory.
constexpr std::size_t READ_BUFFER_SIZE = std::size_t{256} * 1024;

}  // namespace

ByteReader::ByteReader(platform::Files& files, platform::File file, std::string_view name,
                       bool text)
    : files_(&files),
      file_(std::move(file)),
      name_(name),
      fold_crlf_(text && platform::text_files_use_crlf),
      storage_(READ_BUFFER_SIZE),
      data_(storage_.data()) {}

ByteReader::ByteReader(std::string_view bytes) : data_(bytes.data()), end_(bytes.size()) {}

int ByteReader::get() {
    if (begin_ == end_ && !fill(1)) {
        return END_OF_FILE;
    }
    unsigned char byte = static_cast<unsigned char>(data_[begin_++]);
    // The CR is already consumed, so this peek may refill the buffer and still find an LF that
    // begins the next block. A CR without an LF after it is returned unchanged.
    if (byte == '\r' && fold_crlf_ && peek(1) == "\n") {
        ++begin_;
        return '\n';
    }
    return byte;
}

std::string_view ByteReader::peek(std::size_t count) {
    fill(count);
    // For a file the view points into the buffer, so it holds only until a later get() or peek()
    // refills it.
    return std::string_view(data_ + begin_, std::min(count, end_ - begin_));
}

// Makes `count` bytes available after the position if the file has them.
// A read error ends the run: going on would mistake it for the end.
bool ByteReader::fill(std::size_t count) {
    if (!file_ || read_failed_ || end_ - begin_ >= count) {
        return end_ - begin_ >= count;
    }
    // Unread bytes move to the front to make room: with 1 byte left and 4 wanted, up to 262143
    // more are read behind it. The buffer never grows, so `count` must fit in it.
    std::memmove(storage_.data(), storage_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < count) {
        const platform::Result<std::size_t> got =
            files_->read_some(*file_, storage_.data() + end_, storage_.size() - end_);
        if (!got && keep_read_errors_) {
            read_failed_ = true;
            read_error_ = got.error();
            return false;
        }
        if (!got) {
            report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, name_, got.error());
        }
        if (*got == 0) {
            return false;
        }
        content_.add(storage_.data() + end_, *got);
        end_ += *got;
    }
    return true;
}

ByteWriter::ByteWriter(platform::Files& files, platform::File file, bool text)
    : files_(&files), file_(std::move(file)), crlf_(text && platform::text_files_use_crlf) {
    // put() adds at most CR LF to 262143 bytes, so the buffer never reallocates.
    buffer_.reserve(FLUSH_SIZE + 2);
}

bool ByteWriter::flush() {
    if (!file_ || failed_) {
        return !failed_;
    }
    note(files_->write_all(*file_, buffer_.data(), buffer_.size()));
    content_.add(buffer_.data(), buffer_.size());
    buffer_.clear();
    return !failed_;
}

bool ByteWriter::finish(bool durable) {
    if (!file_) {
        return !failed_;
    }
    if (flush() && durable) {
        note(files_->sync(*file_));
    }
    // Closed even after a failed write; note() keeps the earlier error.
    note(files_->close_checked(*file_));
    file_.reset();
    return !failed_;
}

// Keeps the first failure and why it happened.
void ByteWriter::note(const platform::Status& done) {
    if (!done && !failed_) {
        error_ = done.error();
        failed_ = true;
    }
}
