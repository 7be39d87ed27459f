// SPDX-License-Identifier: MIT
// The files and folders the logic works on, handed to it as one reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_copies.h"
#include "files.h"
#include "folders.h"
#include "result.h"

namespace platform {

// Files and folders behind the one interface the logic is handed: the
// disk's in a run, kept in memory in the tests of the logic above it.
class FileSystem : public Folders, public Files, public FileCopies {};

// The files and folders on the disk, as the platform's calls give them
// (files.h, file_copies.h and the folders' own).
class DiskFileSystem final : public FileSystem {
  public:
    Result<Directory> open_directory(const char* name) override;
    Result<Directory> open_directory_in(const Directory& parent, const std::string& name) override;
    Status list_names(
        const Directory& directory,
        const std::function<void(std::string_view name, NameKind kind)>& each) override;
    std::string file_system_type(const Directory& directory) override;
    Result<Looked> probe_file(const Directory& directory, const std::string& reading) override;
    Result<Looked> look_up_path(const Directory& directory, const std::string& path) override;
    Result<Removal> remove_file_in(const Directory& directory, const std::string& reading) override;
    Status may_remove_in(const Directory& directory) override;
    bool file_exists_in(const Directory& directory, const std::string& reading) override;
    Result<Made> make_directory_in(const Directory& parent, const std::string& name,
                                   bool hidden) override;
    Result<Moved> move_file(const Directory& from, const std::string& name, const Directory& to,
                            const std::string& new_name, bool listed_as_file,
                            Replacing replacing) override;
    Status remove_directory_in(const Directory& parent, const std::string& name) override;
    bool on_one_device(const Directory& a, const Directory& b) override;
    Status sync_directory(const Directory& directory) override;

    Result<File> open_for_reading(const char* name) override;
    Result<std::size_t> read_some(const File& file, char* buffer, std::size_t size) override;
    Status write_all(const File& file, const char* data, std::size_t size) override;
    Status sync(const File& file) override;
    Status close_checked(File& file) override;
    Result<FileIdentity> identity(const File& file) override;
    bool has_other_names(const File& file) override;
    Result<Replaced> replace_file(const char* from, const char* to) override;
    Status remove_file(const char* name) override;
    bool name_taken(const char* name) override;
    Result<Linked> link_file(const char* existing, const char* name) override;

    Result<File> create_new(const char* name, const File* like) override;
    std::optional<std::uint32_t> mode_asked(const File& file, const File& like) override;
    std::optional<std::uint32_t> mode_of(const File& file) override;
    ListRefusal replacement_refused(const File& file, const std::string& path) override;
    Status can_be_replaced(const char* name) override;
    std::vector<NotKept> copy_extended_attributes(const File& file, const File& like) override;
    OwnerKept copy_owner(const File& file, const File& like) override;
    Result<std::string> replaced_path(const char* name) override;
};

}  // namespace platform
