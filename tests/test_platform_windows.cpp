// SPDX-License-Identifier: MIT
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "test_platform.h"

namespace {

// An owned handle, closed once.
class Handle {
  public:
    // An empty Handle holds INVALID_HANDLE_VALUE, so one can be declared first and filled later
    // through reset, as run_program does with its pipe ends.
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { reset(); }
    // Two copies would both close the same handle. Declaring these also leaves the class without
    // moves, so a Handle stays where it was made and is passed by reference.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        // Both values mean "nothing held", because Win32 is not uniform: CreateFileW reports
        // failure with INVALID_HANDLE_VALUE, while other calls use null.
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    HANDLE handle_;
};

// Converts in two calls, the first measuring and the second filling. Bytes that are not valid in
// the code page throw std::invalid_argument, which from_cp932 and native_path catch to make their
// choice.
std::wstring widen(std::string_view bytes, UINT code_page) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text must return before
    // it.
    if (bytes.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(bytes.size());
    // MB_ERR_INVALID_CHARS makes malformed bytes fail the call; without it they would be replaced
    // or dropped and no caller would notice.
    int length =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    // A failed measurement gives 0, and the test for it comes first, so the second call never runs
    // with an empty buffer.
    if (length <= 0 || MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                           wide.data(), length) != length) {
        throw std::invalid_argument("not text in code page " + std::to_string(code_page));
    }
    return wide;
}

// Quoted as the C runtime splits a command line back into arguments.
std::wstring quoted(const std::wstring& argument) {
    // The quotes are added even where nothing needs them, so that an empty argument still arrives
    // as an argument.
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote itself. For a\"b the count is 1 at the quote, so 1 * 2 + 1 = 3 backslashes are
        // written before it; before an ordinary character the run is copied as it was.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result.push_back(c);
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

void read_all(HANDLE pipe, std::string& sink) {
    char buffer[65536];
    DWORD got = 0;
    // Once every write end is closed and the pipe is drained, ReadFile fails, which is the normal
    // end of this loop. While a write end is open anywhere, it blocks.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        sink.append(buffer, got);
    }
}

// A pipe whose write end the child inherits.
void make_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    // CreatePipe makes both ends inheritable, so the read end is taken back out of inheritance.
    // The parent is then its only holder.
    if (!CreatePipe(&reader, &writer, &inherit, 0) ||
        !SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    read_end.reset(reader);
    write_end.reset(writer);
}

// CreateProcessW starts no program in a working directory whose path does
// not fit MAX_PATH with a final backslash and the NUL, whatever the
// manifests say; the short form of that path names the same directory.
std::wstring startable_directory(const std::filesystem::path& directory) {
    const std::wstring& path = directory.native();
    // The 2 counts the final backslash and the NUL. With MAX_PATH at 260, a path of 258 characters
    // is passed as it is and one of 259 needs its short form.
    if (path.size() + 2 <= MAX_PATH) {
        return path;
    }
    std::wstring short_path(path.size() + 1, L'\0');
    DWORD length =
        GetShortPathNameW(path.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
    // On success the length leaves out the NUL and is below the buffer size. A buffer that is too
    // small gives the size needed instead, which is why equal or greater counts as failure.
    if (length == 0 || length >= short_path.size()) {
        throw std::runtime_error("no short path for a directory longer than MAX_PATH");
    }
    short_path.resize(length);
    return short_path;
}

}  // namespace

RunResult run_program(const std::filesystem::path& directory, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const LaunchOptions& options) {
    if (options.file_size_limit) {
        throw std::invalid_argument("Windows cannot limit the size of a file a process writes");
    }
    std::wstring command_line;
    // The wrapper's words go first, so where there is one it is the program started, and the real
    // program becomes its argument.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(program.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const std::string& argument : argv) {
        // quoted returns at least two characters, so the line is empty for the first argument only
        // and no leading space is written.
        command_line += (command_line.empty() ? L"" : L" ") + quoted(widen(argument, CP_UTF8));
    }
    Handle out_read, out_write, err_read, err_write;
    make_pipe(out_read, out_write);
    make_pipe(err_read, err_write);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Reading from NUL meets the end of input at once, so a child that reads its standard input
    // cannot hang the tests. The handle must be inheritable to be of use to the child.
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out_write.get();
    // With merged output both streams share one pipe, which keeps their writes in order. Nothing
    // is sent to the error pipe as standard error then, and result.err stays empty.
    startup.hStdError = options.merge_output ? out_write.get() : err_write.get();
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The fifth argument, TRUE, lets the child inherit the handles, which STARTF_USESTDHANDLES
    // depends on.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        startable_directory(directory).c_str(), &startup, &process)) {
        return RunResult{"", "", 127};  // as a shell reports a program it cannot start
    }
    // The caller owns both handles that CreateProcessW returns, so each is wrapped at once.
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // Only the child may hold the write ends, so that the reads see the end.
    out_write.reset();
    err_write.reset();
    RunResult result;
    // Both pipes are drained at the same time. Read one after the other, a child that filled the
    // second pipe would block on it while the parent waited for the end of the first. Each thread
    // appends to its own string, and the join comes before the result is used.
    std::thread errors([&] { read_all(err_read.get(), result.err); });
    read_all(out_read.get(), result.out);
    errors.join();
    // A child can close its output before it exits, so the end of the pipes is not enough: asked
    // too early, GetExitCodeProcess answers STILL_ACTIVE instead of a status.
    WaitForSingleObject(process_handle.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_handle.get(), &code);
    // The unsigned code 0xFFFFFFFF becomes -1 here, the form in which failure_status is given
    // below.
    result.status = static_cast<int>(code);
    return result;
}

// The tests themselves run under Wine, and the tool beside them.
std::vector<std::string> tool_emulator() {
    return {};
}

// Throws std::invalid_argument if the input is not UTF-8, and std::runtime_error if a character
// has no exact CP932 form.
std::string to_cp932(std::string_view utf8) {
    const std::wstring wide = widen(utf8, CP_UTF8);
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS stops a character from being swapped for a similar one. It becomes the
    // default character instead, and that sets `lossy`.
    int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                     nullptr, &lossy);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length <= 0 || lossy ||
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                            nullptr, &lossy) != length ||
        lossy) {
        throw std::runtime_error("not convertible to CP932: " + std::string(utf8));
    }
    return bytes;
}

// Gives nullopt for bytes that are not CP932, but an empty string for empty input, so callers can
// tell the two apart.
std::optional<std::string> from_cp932(std::string_view bytes) {
    std::wstring wide;
    try {
        wide = widen(bytes, 932);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    // For CP_UTF8 the last two arguments must be null, or the call fails; there is no `lossy`
    // check as in to_cp932.
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (length <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length,
                                           nullptr, nullptr) != length) {
        throw std::runtime_error("not convertible to UTF-8");
    }
    return utf8;
}

std::filesystem::path native_path(const std::filesystem::path& directory, std::string_view name) {
    // The tests spell names in UTF-8, or as the CP932 bytes the list holds;
    // both name the same file on Windows.
    try {
        // UTF-8 is tried first because its rules are strict: the CP932 bytes 82 A0, for one,
        // cannot begin a UTF-8 character and fall through to the handler. A name valid in both is
        // taken as UTF-8.
        return directory / widen(name, CP_UTF8);
    } catch (const std::invalid_argument&) {
        // A name that is valid in neither encoding lets std::invalid_argument out to the caller.
        return directory / widen(name, 932);
    }
}

const PlatformExpectations& expected_on_this_platform() {
    // Wine hands a Windows program's status to its parent whole: -1.
    static const PlatformExpectations expectations{.new_line_end = "\r\n",
                                                   .failure_status = -1,
                                                   .names_ignore_case = true,
                                                   .limits_file_size = false,
                                                   .shell_special_name = "a &;$(x)%PATH%^!.flv",
                                                   .takes_slash_switches = true,
                                                   .shows_arguments_in_cp932 = true};
    return expectations;
}

bool make_fifo(const std::filesystem::path&) {
    return false;  // Windows file systems hold no FIFOs.
}

platform::File unwritable_file() {
    // Opened for reading only, so that WriteFile refuses every write.
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open NUL");
    }
    // The raw handle is passed on without a Handle around it, whose destructor would close it on
    // return.
    return platform::File(reinterpret_cast<std::intptr_t>(handle));
}

platform::SystemError system_error(Condition condition) {
    switch (condition) {
        case Condition::not_found:
            return {ERROR_FILE_NOT_FOUND};
        case Condition::not_a_directory:
            return {ERROR_DIRECTORY};
        case Condition::access_denied:
            return {ERROR_ACCESS_DENIED};
        case Condition::already_exists:
            return {ERROR_FILE_EXISTS};
        case Condition::file_too_large:
            return {ERROR_FILE_TOO_LARGE};
        case Condition::no_space:
            return {ERROR_DISK_FULL};
        case Condition::io_error:
            return {ERROR_IO_DEVICE};
        case Condition::not_permitted:
            return {ERROR_PRIVILEGE_NOT_HELD};
        case Condition::path_not_found:
            return {ERROR_PATH_NOT_FOUND};
        case Condition::name_too_long:
            return {ERROR_FILENAME_EXCED_RANGE};
        case Condition::link_loop:
            return {ERROR_CANT_RESOLVE_FILENAME};
        case Condition::stale:
            return {ERROR_UNEXP_NET_ERR};
        case Condition::read_only_file_system:
            return {ERROR_WRITE_PROTECT};
        case Condition::is_a_directory:
            // The same code as for access_denied: Windows answers an attempt to open a directory
            // as a file this way, so the two cannot be told apart by the code.
            return {ERROR_ACCESS_DENIED};
        case Condition::broken_pipe:
            // What a write reports when the reading end of the pipe is closing.
            return {ERROR_NO_DATA};
        case Condition::not_supported:
            return {ERROR_NOT_SUPPORTED};
        case Condition::busy:
            return {ERROR_SHARING_VIOLATION};
        case Condition::other_volume:
            return {ERROR_NOT_SAME_DEVICE};
        case Condition::not_empty:
            return {ERROR_DIR_NOT_EMPTY};
        case Condition::invalid_argument:
            return {ERROR_INVALID_PARAMETER};
    }
    return {};
}

void set_distinct_attributes(const std::filesystem::path& path) {
    if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN)) {
        throw std::runtime_error("SetFileAttributesW failed");
    }
}

bool has_distinct_attributes(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // pass for a hidden one.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

platform::File hold_run_lock(const std::filesystem::path& path) {
    // A share mode of 0 makes other attempts to open the file fail while this handle is open.
    // OPEN_ALWAYS creates the file if it is not there yet.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold the lock file");
    }
    return platform::File(reinterpret_cast<std::intptr_t>(handle));
}

std::optional<platform::File> hold_as_a_player(const std::filesystem::path& path) {
    // Others may still open the file for reading, but opening it to write, delete or rename is
    // refused while this handle lives. Failure throws, so the optional returned here is always
    // filled.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold the file open");
    }
    return platform::File(reinterpret_cast<std::intptr_t>(handle));
}

void set_read_only(const std::filesystem::path& path) {
    // The call replaces the whole set of attributes, so the present ones are read first and the
    // bit added to them.
    if (!SetFileAttributesW(path.c_str(),
                            GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY)) {
        throw std::runtime_error("SetFileAttributesW failed");
    }
}

void set_far_future_modification_time(const std::filesystem::path& path) {
    // 2300-01-01 in 100 ns ticks since 1601-01-01.
    constexpr std::uint64_t YEAR_2300 = 220'582'656'000'000'000;
    // FILETIME takes the low 32 bits first, then the high ones.
    const FILETIME time{static_cast<DWORD>(YEAR_2300), static_cast<DWORD>(YEAR_2300 >> 32)};
    Handle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    // The null leaves the creation time alone; the access and write times are both set.
    if (file.get() == INVALID_HANDLE_VALUE || !SetFileTime(file.get(), nullptr, &time, &time)) {
        throw std::runtime_error("SetFileTime failed");
    }
}

std::uint64_t file_number(const std::filesystem::path& path) {
    // Access 0 asks for metadata only, and sharing everything avoids a clash with other holders of
    // the file. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory.
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info)) {
        throw std::runtime_error("no file information");
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // The number identifies a file only within its volume.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

namespace {

// `path`, which is absolute, in the form that reaches past MAX_PATH.
std::wstring extended(const std::filesystem::path& path) {
    // Windows does not normalise a path with this prefix, so it must use backslashes and hold no
    // "." or ".." parts.
    return L"\\\\?\\" + path.native();
}

// Calls `visit` with the name and attributes of every entry of `directory`;
// false if it cannot be listed.
template <typename Visit>
bool for_each_entry(const std::filesystem::path& directory, Visit visit) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((extended(directory) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        // Visiting these would send remove_tree back into the same folder or up into its parent.
        if (name != L"." && name != L"..") {
            visit(name, found.dwFileAttributes);
        }
    } while (FindNextFileW(search, &found));
    // A search handle is closed by FindClose, not CloseHandle, so the Handle class does not suit
    // it.
    FindClose(search);
    return true;
}

}  // namespace

// Names come in the order the file system lists them; nothing is sorted here.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    auto add = [&](const std::wstring& name, DWORD) {
        names.push_back(std::filesystem::path(name).string());
    };
    if (!for_each_entry(directory, add)) {
        throw std::runtime_error("cannot list " + directory.string());
    }
    return names;
}

// Works depth first, since RemoveDirectoryW takes only an empty folder. Failures are ignored, so
// whatever cannot be removed simply stays, along with the folders above it.
void remove_tree(const std::filesystem::path& directory) noexcept {
    auto remove = [&](const std::wstring& name, DWORD attributes) {
        const std::filesystem::path entry = directory / name;
        const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A junction or a directory link is also a folder, but is not entered: only the link is
        // removed below, and what it points to keeps its contents.
        if (is_folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            remove_tree(entry);
            return;
        }
        // Attributes such as read-only would keep the entry.
        SetFileAttributesW(extended(entry).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (is_folder) {
            RemoveDirectoryW(extended(entry).c_str());
        } else {
            DeleteFileW(extended(entry).c_str());
        }
    };
    for_each_entry(directory, remove);
    RemoveDirectoryW(extended(directory).c_str());
}

std::int64_t modification_time(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        throw std::runtime_error("GetFileAttributesExW failed");
    }
    // Counts 100 ns ticks since 1601, the unit set_far_future_modification_time writes, not Unix
    // time.
    return static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                     data.ftLastWriteTime.dwLowDateTime);
}
