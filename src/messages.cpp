// SPDX-License-Identifier: MIT
#include "messages.h"

#include <array>
#include <charconv>

#include "platform.h"

constinit const Message MSG_ENTRY_COUNT{"リストから読み取れるファイルの数 : %d\n\n",
                                        Stream::standard_output};
constinit const Message MSG_SOME_ERROR{
    "何らかのエラーが発生しました。\n"
    "申し訳ございませんが処理を終了します。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_NORMAL{
    "リストは正常です。\n"
    "整理すべき項目はありませんでした。\n",
    Stream::standard_output};
constinit const Message MSG_LIST_MISSING{"qx_flv_list.datが確認できませんでした。\n",
                                         Stream::standard_error};
constinit const Message MSG_CHECK_DIRECTORY{
    "qxmakelist バッチファイルと同じディレクトリにあるか確認してください。\n",
    Stream::standard_error};
constinit const Message MSG_NAME_TOO_LONG{"ファイル名が長すぎるためメモリの確保に失敗しました。\n",
                                          Stream::standard_error};
constinit const Message MSG_LOW_MEMORY{"またはメモリ容量が少なすぎるため失敗した恐れがあります。\n",
                                       Stream::standard_error};
constinit const Message MSG_CURRENT_NAME{"現在読み取ったファイル名 : %s\n\n",
                                         Stream::standard_output};
constinit const Message MSG_NO_MEMORY{"メモリの確保に失敗しました。\n", Stream::standard_error};
constinit const Message MSG_VIDEO_MISSING{"「%s」の存在が確認できませんでした。\n",
                                          Stream::standard_output};
constinit const Message MSG_DELETE_THUMBNAIL{"この動画ファイルのサムネイルを削除します。\n",
                                             Stream::standard_output};
constinit const Message MSG_LIST_MISSING_SP{"qx_flv_list.dat が確認できませんでした。\n",
                                            Stream::standard_error};
constinit const Message MSG_REMOVING_ENTRIES{
    "\n"
    "リストから存在しないファイルへの項目を削除します。\n",
    Stream::standard_output};
constinit const Message MSG_LINE_DELETED{"%d行目のリストを削除しました。\n\n",
                                         Stream::standard_output};
constinit const Message MSG_REPLACING_LIST{"古いリストを消去して新しいリストを作成します。\n",
                                           Stream::standard_output};
constinit const Message MSG_DONE{"リストの整理処理が完了しました。\n", Stream::standard_output};
constinit const Message MSG_MOVIE_MISSING{"movie フォルダが確認できませんでした。\n",
                                          Stream::standard_error};
constinit const Message MSG_LINE_UNREADABLE{
    "%d行目からファイル名を読み取れませんでした。この行はそのまま残します。\n",
    Stream::standard_error};
constinit const Message MSG_VIDEO_UNCERTAIN{
    "「%s」を確認できませんでした。この項目はそのまま残します。\n", Stream::standard_error};
constinit const Message MSG_CREATE_FAILED{"%s を作成できませんでした。\n", Stream::standard_error};
constinit const Message MSG_READ_FAILED{"%s を読み取れませんでした。\n", Stream::standard_error};
constinit const Message MSG_WRITE_FAILED{"%s に書き込めませんでした。\n", Stream::standard_error};
constinit const Message MSG_REPLACE_FAILED{
    "qx_flv_list.dat を新しいリストに置き換えられませんでした。元のリストはそのままです。\n",
    Stream::standard_error};
constinit const Message MSG_SYNC_FAILED{
    "qx_flv_list.dat の置き換えをディスクに書き込めませんでした。\n", Stream::standard_error};
constinit const Message MSG_LIST_CHANGED{"qx_flv_list.dat が処理の途中で変更されました。\n",
                                         Stream::standard_error};

constinit const Message MSG_LIST_UNOPENABLE{"qx_flv_list.dat はありますが、開けませんでした。\n",
                                            Stream::standard_error};
constinit const Message MSG_NOT_A_REGULAR_FILE{"%s は通常のファイルではありません。\n",
                                               Stream::standard_error};
constinit const Message MSG_TAG_IN_PREFIX{
    "%d行目の閉じタグ </title> は、行の先頭15バイトの中にあります。\n", Stream::standard_error};
constinit const Message MSG_THUMBNAIL_NOT_REMOVED{
    "サムネイル %s を削除できませんでした。このファイルは残ります。\n", Stream::standard_error};
constinit const Message MSG_OWNER_NOT_KEPT{
    "新しいリストの所有者を元のリストと同じにできませんでした。\n", Stream::standard_error};

constinit const Message MSG_BACKUP_FAILED{
    "古いリストの控え %s を作れませんでした。リストは置き換えず、元のままです。\n",
    Stream::standard_error};

// The command line, the dry run and the console window.
constinit const Message MSG_USAGE{
    "使い方 : qxtidy [オプション]...\n\n"
    "コレクションのディレクトリで実行すると、movie にない動画の項目を\n"
    "qx_flv_list.dat から除き、その動画のサムネイルを pic から削除します。\n\n"
    "  -n, --dry-run             何も変更せず、行うことだけを表示します。\n"
    "  -C, --directory=フォルダ  そのフォルダに移動してから実行します。\n"
    "  -h, --help                この説明を表示します（Windows では /? も）。\n"
    "  -V, --version             バージョンを表示します。\n\n"
    "オプション以外の引数は無視します。\n"
    "詳しい説明は man qxtidy（Windows では zip の README.txt）にあります。\n",
    Stream::standard_output};
constinit const Message MSG_VERSION{"qxtidy %s\n", Stream::standard_output};
constinit const Message MSG_UNKNOWN_OPTION{"「%s」というオプションはありません。\n",
                                           Stream::standard_error};
constinit const Message MSG_DIRECTORY_NEEDED{"「%s」の後にフォルダの名前が必要です。\n",
                                             Stream::standard_error};
constinit const Message MSG_SEE_HELP{"使い方は qxtidy --help で表示できます。\n",
                                     Stream::standard_error};
constinit const Message MSG_CANNOT_ENTER{"フォルダ「%s」に移動できませんでした。\n",
                                         Stream::standard_error};
constinit const Message MSG_DRY_RUN_THUMBNAIL{"実際に実行すると、サムネイル「%s」を削除します。\n",
                                              Stream::standard_output};
constinit const Message MSG_DRY_RUN_NO_THUMBNAIL{"この動画ファイルのサムネイルはありません。\n",
                                                 Stream::standard_output};
constinit const Message MSG_DRY_RUN_LINE{"実際に実行すると、%d行目のリストを削除します。\n",
                                         Stream::standard_output};
constinit const Message MSG_DRY_RUN_TOTAL{
    "\n"
    "試行のため何も変更していません。削除される項目は%d件です。\n",
    Stream::standard_output};
constinit const Message MSG_PRESS_A_KEY{"何かキーを押すと、このウィンドウを閉じます。\n",
                                        Stream::standard_error};

constinit const Message MSG_MOVIE_EMPTY{
    "movie フォルダが空です（共有フォルダがつながっていない場合など）。\n"
    "何も変更せずに終了します。\n"
    "すべての動画を消した場合は、リストを手で削除してください。\n",
    Stream::standard_error};
constinit const Message MSG_OTHER_LAYOUT{
    "%d行目は別の形式の行として読むと動画があるので、この行はそのまま残します。\n",
    Stream::standard_error};

namespace {

constexpr const Message* ALL_MESSAGES[]{
    &MSG_ENTRY_COUNT, &MSG_SOME_ERROR, &MSG_LIST_NORMAL, &MSG_LIST_MISSING, &MSG_CHECK_DIRECTORY,
    &MSG_NAME_TOO_LONG, &MSG_LOW_MEMORY, &MSG_CURRENT_NAME, &MSG_NO_MEMORY, &MSG_VIDEO_MISSING,
    &MSG_DELETE_THUMBNAIL, &MSG_LIST_MISSING_SP, &MSG_REMOVING_ENTRIES, &MSG_LINE_DELETED,
    &MSG_REPLACING_LIST, &MSG_DONE, &MSG_MOVIE_MISSING, &MSG_LINE_UNREADABLE, &MSG_VIDEO_UNCERTAIN,
    &MSG_CREATE_FAILED, &MSG_READ_FAILED, &MSG_WRITE_FAILED, &MSG_REPLACE_FAILED, &MSG_SYNC_FAILED,
    &MSG_LIST_CHANGED,
    // The command line, the dry run and the console window.
    &MSG_USAGE, &MSG_VERSION, &MSG_UNKNOWN_OPTION, &MSG_DIRECTORY_NEEDED, &MSG_SEE_HELP,
    &MSG_CANNOT_ENTER, &MSG_DRY_RUN_THUMBNAIL, &MSG_DRY_RUN_NO_THUMBNAIL, &MSG_DRY_RUN_LINE,
    &MSG_DRY_RUN_TOTAL, &MSG_PRESS_A_KEY, &MSG_LIST_UNOPENABLE, &MSG_NOT_A_REGULAR_FILE,
    &MSG_TAG_IN_PREFIX, &MSG_THUMBNAIL_NOT_REMOVED, &MSG_OWNER_NOT_KEPT, &MSG_BACKUP_FAILED,
    &MSG_MOVIE_EMPTY, &MSG_OTHER_LAYOUT};

// Standard output is collected and written in large pieces; it is written
// out before anything goes to standard error so that the two keep their order
// when they share a terminal or a file.
constexpr std::size_t OUTPUT_FLUSH_SIZE = std::size_t{64} * 1024;
std::string pending_output;

std::string substitute(const Message& message, std::string_view placeholder,
                       std::string_view value) {
    std::string text(message.bytes());
    std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

void emit(const Message& message, std::string_view text) {
    if (message.stream == Stream::standard_error) {
        flush_console();
        platform::write_standard_error(text);
        return;
    }
    pending_output.append(text);
    if (pending_output.size() >= OUTPUT_FLUSH_SIZE) {
        flush_console();
    }
}

}  // namespace

std::string_view Message::bytes() const {
    std::call_once(converted_, [this] {
        bytes_ = std::make_unique<const std::string>(platform::utf8_to_cp932(text));
    });
    return *bytes_;
}

std::span<const Message* const> all_messages() {
    return ALL_MESSAGES;
}

std::string format_message(const Message& message) {
    return std::string(message.bytes());
}

std::string format_message(const Message& message, std::int32_t number) {
    std::array<char, 16> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return substitute(message, "%d", std::string_view(digits.data(), end - digits.data()));
}

std::string format_message(const Message& message, std::string_view name) {
    return substitute(message, "%s", name);
}

void print(const Message& message) {
    emit(message, message.bytes());
}

void print(const Message& message, std::int32_t number) {
    emit(message, format_message(message, number));
}

void print(const Message& message, std::string_view name) {
    emit(message, format_message(message, name));
}

void flush_console() {
    platform::write_standard_output(pending_output);
    pending_output.clear();
}

void error_exit(const Message& first) {
    print(first);
    throw RunFailed{};
}

void error_exit(const Message& first, const Message& second) {
    print(first);
    error_exit(second);
}

void print_reason(const Reason& reason) {
    if (reason.error.code == 0) {
        print(MSG_NOT_A_REGULAR_FILE, reason.file);
        return;
    }
    flush_console();
    platform::write_standard_error(std::string(reason.file) + ": " +
                                   platform::error_text(reason.error) + "\n");
}

void error_exit(const Message& first, const Message& second, const Reason& reason) {
    print(first);
    print(second);
    print_reason(reason);
    throw RunFailed{};
}

void fail(const Message& what_failed, std::string_view file_name) {
    print(what_failed, file_name);
    error_exit(MSG_SOME_ERROR);
}

void fail(const Message& what_failed, std::string_view file_name, platform::SystemError why) {
    print(what_failed, file_name);
    print(MSG_SOME_ERROR);
    print_reason({file_name, why});
    throw RunFailed{};
}

void fail(const Message& what_failed, const Reason& reason) {
    error_exit(what_failed, MSG_SOME_ERROR, reason);
}

void fail(const Message& what_failed) {
    error_exit(what_failed, MSG_SOME_ERROR);
}

void end_process(int status) {
    flush_console();
    // A console window that closes with the process would take the report
    // with it, unread.
    platform::hold_console_window(MSG_PRESS_A_KEY.bytes());
    platform::exit_process(status);
}
