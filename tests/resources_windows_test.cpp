// SPDX-License-Identifier: MIT
// The resources of the built qxtidy.exe, read back through the same calls
// that Explorer and the loader use: the version information of the
// Properties, with the version of project(), and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each byte of the path becomes one wide character, which is right only for an ASCII path.
const std::wstring TOOL = [] {
    const std::string path = QXTIDY_PATH;
    return std::wstring(path.begin(), path.end());
}();

// Widens byte by byte, so the version and description macros passed to it must be ASCII to compare
// equal with the UTF-16 texts of the resource.
std::wstring widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The constructor copies the whole version block into data_, and each lookup returns a pointer
// into that copy. Such a pointer, the one from fixed() included, is valid only as long as the
// object lives. A file without version information, or one that cannot be read, leaves data_
// empty.
class VersionInfo {
  public:
    explicit VersionInfo(const std::wstring& file) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        data_.resize(size);
        if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) {
            data_.clear();
        }
    }

    bool empty() const { return data_.empty(); }

    // A text in the first language the file gives, as Explorer shows it.
    std::wstring text(const wchar_t* name) const {
        // The value is an array of word pairs, language first and code page second, and the first
        // pair is used. The words 0x0409 and 0x04B0, for example, give the block
        // "\StringFileInfo\040904b0\", to which the name is added.
        const WORD* translation = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation"));
        if (!translation) {
            return L"(no translation)";
        }
        wchar_t block[64];
        std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
        const auto* text = static_cast<const wchar_t*>(value(block + std::wstring(name)));
        return text ? text : L"(none)";
    }

    const VS_FIXEDFILEINFO* fixed() const {
        return static_cast<const VS_FIXEDFILEINFO*>(value(L"\\"));
    }

  private:
    const void* value(const std::wstring& path) const {
        void* found = nullptr;
        UINT length = 0;
        auto* data = const_cast<unsigned char*>(data_.data());
        // The pointer comes back null when the path is not found or its value is empty, so callers
        // have a single case to test.
        return VerQueryValueW(data, path.c_str(), &found, &length) && length > 0 ? found : nullptr;
    }

    std::vector<unsigned char> data_;
};

// The manifest the loader reads when it starts the program.
std::string manifest_of(const std::wstring& file) {
    // Loading as a data file maps the program for its resources without running any of its code.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return "(cannot load)";
    }
    std::string text = "(no manifest)";
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    // When finding, loading or locking fails, the text stays "(no manifest)", which then shows up
    // in the message of the failed test.
    if (const void* bytes = loaded ? LockResource(loaded) : nullptr) {
        // A resource is not NUL-terminated, so its size has to be asked for. The bytes are copied
        // here because FreeLibrary takes the mapping away.
        text.assign(static_cast<const char*>(bytes), SizeofResource(module, resource));
    }
    FreeLibrary(module);
    return text;
}

TEST(WindowsResources, PropertiesShowTheProductTheVersionOfProjectAndTheCopyright) {
    const VersionInfo info(TOOL);
    ASSERT_FALSE(info.empty()) << "qxtidy.exe has no version information";
    EXPECT_EQ(info.text(L"ProductName"), L"qxtidy");
    EXPECT_EQ(info.text(L"FileDescription"), widen(QXTIDY_DESCRIPTION));
    EXPECT_EQ(info.text(L"ProductVersion"), widen(QXTIDY_VERSION));
    EXPECT_EQ(info.text(L"FileVersion"), widen(QXTIDY_VERSION));
    EXPECT_EQ(info.text(L"OriginalFilename"), L"qxtidy.exe");
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the notice open.
    EXPECT_EQ(info.text(L"LegalCopyright").rfind(L"Copyright (c) ", 0), 0u)
        << "LegalCopyright: " << testing::PrintToString(info.text(L"LegalCopyright"));

    // The numbers Explorer shows as "1.1.0.0", and Windows compares.
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    wchar_t numbers[64];
    std::swprintf(numbers, 64, L"%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, widen(QXTIDY_VERSION));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(WindowsResources, ManifestDeclaresLongPathsAndTheSupportedWindowsVersions) {
    const std::string manifest = manifest_of(TOOL);
    // The match is on exact text, so a manifest with other spacing or attribute order fails even
    // if it means the same.
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << manifest;
    // The searched text stops after the level, so further attributes may follow it.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
        << manifest;
    // The loader goes by the ids alone; the Windows names serve only the failure message.
    const struct {
        const char* windows;
        const char* id;
    } supported[] = {
        {"7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
        {"8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
        {"8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
        {"10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
    };
    for (const auto& version : supported) {
        EXPECT_NE(manifest.find("<supportedOS Id=\"" + std::string(version.id) + "\"/>"),
                  std::string::npos)
            << "Windows " << version.windows << " is not declared in:\n"
            << manifest;
    }
}

}  // namespace
