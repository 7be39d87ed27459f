// File helpers of the benchmark programs; they give up on any failure,
// since a benchmark on a broken collection measures nothing.
#pragma once

#include <string>
#include <string_view>

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
[[noreturn]] void die(const std::string& what);
