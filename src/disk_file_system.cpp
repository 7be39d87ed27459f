// SPDX-License-Identifier: MIT
// The files on the disk behind the interface the logic is handed: each call
// the platform's function of its name.
#include "file_system.h"
#include "internal_error.h"

namespace platform {

namespace {

// A file another Files opened (files kept in memory) has a handle the
// system never gave.
template <typename OpenFile>
OpenFile& own(OpenFile& file) {
    if (file.opener()) {
        QXTIDY_BUG("a file not opened on the disk handed to the disk");
    }
    return file;
}

const File* own(const File* file) {
    return file ? &own(*file) : nullptr;
}

}  // namespace

bool DiskFileSystem::on_one_device(const Directory& a, const Directory& b) {
    const Result<FileIdentity> first = identity(a.file());
    const Result<FileIdentity> second = identity(b.file());
    return !first || !second || first->device == second->device;
}

Result<File> DiskFileSystem::open_for_reading(const char* name) {
    return platform::open_for_reading(name);
}

Result<std::size_t> DiskFileSystem::read_some(const File& file, char* buffer, std::size_t size) {
    return platform::read_some(own(file), buffer, size);
}

Status DiskFileSystem::write_all(const File& file, const char* data, std::size_t size) {
    return platform::write_all(own(file), data, size);
}

Status DiskFileSystem::sync(const File& file) {
    return platform::sync(own(file));
}

Status DiskFileSystem::close_checked(File& file) {
    return platform::close_checked(own(file));
}

Result<FileIdentity> DiskFileSystem::identity(const File& file) {
    return platform::identity(own(file));
}

bool DiskFileSystem::has_other_names(const File& file) {
    return platform::has_other_names(own(file));
}

Result<Replaced> DiskFileSystem::replace_file(const char* from, const char* to) {
    return platform::replace_file(from, to);
}

Status DiskFileSystem::remove_file(const char* name) {
    return platform::remove_file(name);
}

bool DiskFileSystem::name_taken(const char* name) {
    return platform::name_taken(name);
}

Result<Linked> DiskFileSystem::link_file(const char* existing, const char* name) {
    return platform::link_file(existing, name);
}

Result<File> DiskFileSystem::create_new(const char* name, const File* like) {
    return platform::create_new(name, own(like));
}

std::optional<std::uint32_t> DiskFileSystem::mode_asked(const File& file, const File& like) {
    return platform::mode_asked(own(file), own(like));
}

std::optional<std::uint32_t> DiskFileSystem::mode_of(const File& file) {
    return platform::mode_of(own(file));
}

ListRefusal DiskFileSystem::replacement_refused(const File& file, const std::string& path) {
    return platform::replacement_refused(own(file), path);
}

Status DiskFileSystem::can_be_replaced(const char* name) {
    return platform::can_be_replaced(name);
}

std::vector<NotKept> DiskFileSystem::copy_extended_attributes(const File& file, const File& like) {
    return platform::copy_extended_attributes(own(file), own(like));
}

OwnerKept DiskFileSystem::copy_owner(const File& file, const File& like) {
    return platform::copy_owner(own(file), own(like));
}

Result<std::string> DiskFileSystem::replaced_path(const char* name) {
    return platform::replaced_path(name);
}

}  // namespace platform
