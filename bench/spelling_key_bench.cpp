// SPDX-License-Identifier: MIT
// Nanoseconds per name for the spelling key: names that are their own key,
// and names that only the library can key, against utf8proc_map itself; and
// for the scan that tells a name whose bytes stand for its key, against the
// key of the same name in CP932 (converted, then keyed), which it spares.
#include <benchmark/benchmark.h>
#include <utf8proc.h>

#include <cstdlib>
#include <string>

#include "movie_listing.h"
#include "spelling_key.h"
#include "text_conversion.h"

namespace {

void key(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(spelling_key(name));
    }
}

void as_it_is(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(taken_as_it_is(name));
    }
}

void key_of_cp932(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(key_of_file_name(name));
    }
}

// What one utf8proc_map call costs, allocation and release included.
void utf8proc_map_alone(benchmark::State& state, const std::string& name) {
    const auto options =
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    for (auto _ : state) {
        utf8proc_uint8_t* result = nullptr;
        benchmark::DoNotOptimize(
            utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                         static_cast<utf8proc_ssize_t>(name.size()), &result, options));
        std::free(result);
    }
}

const std::string ASCII_LOWER_CASE = "cat_video_2025-08-01.flv";
const std::string KANA_KANJI = "夏祭り2025_花火大会の夜.flv";
const std::string CAPITALS = "Cat_Video_2025-08-01.FLV";
const std::string VOICED_NFC = "運動会のリレーとダンス.mp4";
const std::string VOICED_NFD = "運動会のリレーとタ\u3099ンス.mp4";
const std::string KANA_KANJI_CP932 = platform::utf8_to_cp932(KANA_KANJI);

}  // namespace

BENCHMARK_CAPTURE(key, ascii_lower_case, ASCII_LOWER_CASE);
BENCHMARK_CAPTURE(key, kana_kanji, KANA_KANJI);
BENCHMARK_CAPTURE(key, capitals, CAPITALS);
BENCHMARK_CAPTURE(key, voiced_kana_nfc, VOICED_NFC);
BENCHMARK_CAPTURE(key, voiced_kana_nfd, VOICED_NFD);
BENCHMARK_CAPTURE(as_it_is, ascii_lower_case, ASCII_LOWER_CASE);
BENCHMARK_CAPTURE(as_it_is, kana_kanji, KANA_KANJI);
BENCHMARK_CAPTURE(as_it_is, kana_kanji_cp932, KANA_KANJI_CP932);
BENCHMARK_CAPTURE(key_of_cp932, kana_kanji_cp932, KANA_KANJI_CP932);
BENCHMARK_CAPTURE(utf8proc_map_alone, kana_kanji, KANA_KANJI);
BENCHMARK_CAPTURE(utf8proc_map_alone, voiced_kana_nfd, VOICED_NFD);

BENCHMARK_MAIN();
