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
// The list is not there to be read: the run is in the wrong folder.
constinit const Message MSG_LIST_MISSING_TO_READ{"qx_flv_list.datが確認できませんでした。\n",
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
// The list went away before the new one was made from it; spelt with a
// space, unlike the one above.
constinit const Message MSG_LIST_MISSING_TO_REPLACE{"qx_flv_list.dat が確認できませんでした。\n",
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
    "使い方 : qxtidy [オプション]... [フォルダ]...\n\n"
    "コレクションのディレクトリで実行すると、movie にない動画の項目を\n"
    "qx_flv_list.dat から除き、その動画のサムネイルを pic から取り除きます\n"
    "（次の整理までは pic の .qxtidy-removed に残り、--undo で戻せます）。\n"
    "フォルダ（またはその qx_flv_list.dat）を指定すると、そこで実行します。\n"
    "いくつも指定すると、一つずつ順に実行します。\n\n"
    "  -n, --dry-run             何も変更せず、行うことだけを表示します。\n"
    "  -C, --directory=フォルダ  そのフォルダに移動してから実行します。\n"
    "      --undo                前回の整理を、リストもサムネイルも元に戻します。\n"
    "      --all-gone            リストのどの動画も movie にないときも整理します。\n"
    "  -h, --help                この説明を表示します。\n"
    "  -V, --version             バージョンを表示します。\n\n"
    "Windows では /n、/undo、/all-gone、/? も使えます。\n"
    "詳しい説明は man qxtidy（Windows では zip の qxtidy-ja.txt と README.txt）にあります。\n",
    Stream::standard_output};
constinit const Message MSG_VERSION{"qxtidy %s\n", Stream::standard_output};
constinit const Message MSG_UNKNOWN_OPTION{"「%s」というオプションはありません。\n",
                                           Stream::standard_error};
constinit const Message MSG_DIRECTORY_NEEDED{"「%s」の後にフォルダの名前が必要です。\n",
                                             Stream::standard_error};
constinit const Message MSG_SEE_HELP{"使い方は qxtidy %s で表示できます。\n",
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
// Operands, usage errors that say what is wrong, and the undo.
constinit const Message MSG_COLLECTION{"フォルダ「%s」で実行します。\n\n", Stream::standard_output};
constinit const Message MSG_AMBIGUOUS_OPTION{"「%s」がどのオプションのことか決められません。\n",
                                             Stream::standard_error};
constinit const Message MSG_CANDIDATES{"候補 : %s\n", Stream::standard_error};
constinit const Message MSG_ARGUMENT_NOT_ALLOWED{"オプション「%s」には値を付けられません。\n",
                                                 Stream::standard_error};
constinit const Message MSG_EMPTY_FOLDER_NAME{"フォルダの名前が空です。\n", Stream::standard_error};
constinit const Message MSG_NOT_A_COLLECTION{
    "「%s」はフォルダではありません。"
    "引数にはコレクションのフォルダか、その qx_flv_list.dat を指定してください。\n",
    Stream::standard_error};
constinit const Message MSG_BACKUP_KEPT{
    "%d件の項目を除きました。元のリストは qx_flv_list.dat.bak に、サムネイル %d 個は pic の "
    ".qxtidy-removed に残しました。次の整理までは qxtidy --undo（Windows では qxtidy /undo）"
    "ですべて元に戻せます。\n",
    Stream::standard_output};
constinit const Message MSG_RESTORED_NAME{"戻すファイル名 : %s\n", Stream::standard_output};
constinit const Message MSG_RESTORED_LINE{"%d行目のリストを戻します。\n\n",
                                          Stream::standard_output};
constinit const Message MSG_UNDO_DONE{
    "リストを前回の整理の前に戻しました。\n"
    "戻す前のリストは qx_flv_list.dat.bak に残しました。\n",
    Stream::standard_output};
constinit const Message MSG_NOTHING_TO_UNDO{
    "qx_flv_list.dat は qx_flv_list.dat.bak と同じです。戻す行はありません。\n",
    Stream::standard_output};
constinit const Message MSG_DRY_RUN_UNDO_TOTAL{
    "\n"
    "試行のため何も変更していません。戻る行は%d行です。\n",
    Stream::standard_output};
constinit const Message MSG_NO_BACKUP{
    "qx_flv_list.dat.bak がないため、戻せるリストはありません。何も変更していません。\n",
    Stream::standard_error};
constinit const Message MSG_UNDO_REFUSED{
    "qx_flv_list.dat と qx_flv_list.dat.bak を比べると、qx_flv_list.dat には .bak にない行"
    "（または .bak と順序の違う行）があります。\n"
    "前回の整理の後に変更されているため、戻しません。何も変更していません。"
    "どちらのファイルもそのまま残っています。\n",
    Stream::standard_error};
constinit const Message MSG_NAME_REFUSED{
    "「%s」は movie フォルダの中の名前として調べられないので、この項目はそのまま残します。\n",
    Stream::standard_error};
constinit const Message MSG_PIC_REFUSES_REMOVAL{
    "pic フォルダでサムネイルを削除できません。何も変更せずに終了します。\n",
    Stream::standard_error};

constinit const Message MSG_ANOTHER_RUN{
    "このコレクションでは別の qxtidy が実行中です。何も変更せずに終了します。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_READ_ONLY{
    "qx_flv_list.dat は読み取り専用なので、何も変更せずに終了します。\n"
    "整理するには書き込みを許可してください（chmod u+w qx_flv_list.dat、Windows では attrib -r "
    "qx_flv_list.dat）。\n",
    Stream::standard_error};
constinit const Message MSG_BACKUP_LEFT{
    "qx_flv_list.dat は新しいリストに置き換えましたが、古いリストを控え qx_flv_list.dat.bak "
    "にできませんでした。古いリストは %s に残っています。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_UNCHANGED{"qx_flv_list.dat は元のままです。\n",
                                           Stream::standard_error};
constinit const Message MSG_OUTPUT_LOST{"標準出力への表示の一部が書き込めませんでした。\n",
                                        Stream::standard_error};

constinit const Message MSG_TEMPORARY_LEFT{"一時ファイル %s を削除できませんでした。\n",
                                           Stream::standard_error};

constinit const Message MSG_ATTRIBUTE_NOT_KEPT{
    "新しいリストに元のリストの %s を付けられませんでした。\n", Stream::standard_error};

constinit const Message MSG_INTERRUPTED{"中断しました。\n", Stream::standard_error};
constinit const Message MSG_GROUP_ACCESS_REMOVED{
    "新しいリストのグループを元のリストと同じにできなかったので、新しいリストのグループの権限を外し"
    "ました。\n",
    Stream::standard_error};
constinit const Message MSG_MODE_NOT_KEPT{
    "%s のモードを元のリストと同じ %o にできませんでした。ファイルシステムが %o "
    "にしています。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_UNCHANGEABLE{
    "qx_flv_list.dat には変更を禁じる属性（chattr の i か "
    "a）が付いているので、何も変更せずに終了します。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_IN_STICKY_FOLDER{
    "qx_flv_list.dat "
    "はほかのユーザーのもので、フォルダにスティッキービットがあるため置き換えられません。"
    "何も変更せずに終了します。\n",
    Stream::standard_error};

// The last tidy: the thumbnails it holds, its record, and what is all gone.
constinit const Message MSG_HOLDING_FAILED{
    "サムネイルを控えておくフォルダ %s を作れませんでした。何も変更せずに終了します。\n",
    Stream::standard_error};
constinit const Message MSG_THUMBNAIL_DELETED_INSTEAD{
    "サムネイル %s は控えのフォルダに移せなかったので、削除しました。\n", Stream::standard_error};
constinit const Message MSG_THUMBNAILS_PUT_BACK{"移したサムネイル %d 個を pic に戻しました。\n",
                                                Stream::standard_error};
constinit const Message MSG_THUMBNAIL_STAYS_HELD{
    "サムネイル %s は pic に戻せない（同じ名前のファイルがある）ため、控えのフォルダに残します。\n",
    Stream::standard_error};
constinit const Message MSG_HELD_NOT_DELETED{
    "前の整理で控えたサムネイル %s を削除できませんでした。\n", Stream::standard_error};
constinit const Message MSG_THUMBNAILS_BACK{"控えのサムネイル %d 個を pic に戻しました。\n",
                                            Stream::standard_output};
constinit const Message MSG_DRY_RUN_THUMBNAIL_BACK{
    "実際に実行すると、サムネイル「%s」を pic に戻します。\n", Stream::standard_output};
constinit const Message MSG_DRY_RUN_KEEPS{
    "実際に実行すると、元のリストは qx_flv_list.dat.bak に、サムネイルは pic の .qxtidy-removed "
    "に残り、次の整理までは qxtidy --undo（Windows では qxtidy /undo）で元に戻せます。\n",
    Stream::standard_output};
constinit const Message MSG_DRY_RUN_UNDO_THUMBNAILS{
    "実際に実行すると、控えのサムネイル %d 個を pic に戻します。\n", Stream::standard_output};
constinit const Message MSG_ALREADY_UNDONE{
    "qx_flv_list.dat には qx_flv_list.dat.bak のすべての行が同じ順序であります。"
    "前回の整理はもう戻してあります。リストは変更しません。\n",
    Stream::standard_output};
constinit const Message MSG_ALL_GONE{
    "movie フォルダには名前がありますが、リストのどの動画も見つかりません"
    "（別のフォルダやディスク、動画をサブフォルダに移した場合など）。\n"
    "何も変更せずに終了します。すべての項目を削除してよいときは、--all-gone"
    "（Windows では /all-gone も）を付けて実行してください。\n",
    Stream::standard_error};
constinit const Message MSG_RECORD_PENDING{
    "前回途中で終わった処理の記録 tmp_tidy.txt があります。次に実行すると、その処理を完了するか"
    "取り消します。\n",
    Stream::standard_output};
constinit const Message MSG_RECORD_COMPLETED{"前回途中で終わった処理を完了しました。\n",
                                             Stream::standard_output};
constinit const Message MSG_RECORD_ROLLED_BACK{
    "前回途中で終わった整理を取り消しました。qx_flv_list.dat はその整理の前のままです。\n",
    Stream::standard_output};
constinit const Message MSG_RECORD_NOT_ROLLED_BACK{
    "前回途中で終わった整理を取り消せませんでした。控えのサムネイルはそのまま残し、"
    "記録 tmp_tidy.txt も残します。何も変更せずに終了します。\n",
    Stream::standard_error};
constinit const Message MSG_RECORD_UNCLEAR{
    "前回途中で終わった処理の記録 tmp_tidy.txt がありますが、qx_flv_list.dat "
    "はその処理の古いリストでも新しいリストでもありません。\n",
    Stream::standard_error};
constinit const Message MSG_RECORD_KEPT{
    "どのファイルも削除していません。確かめてから %s "
    "を削除してください。何も変更せずに終了します。\n",
    Stream::standard_error};
constinit const Message MSG_RECORD_UNREADABLE{"記録 %s を読み取れませんでした。\n",
                                              Stream::standard_error};
constinit const Message MSG_REPLACE_UNCLEAR{
    "%s を新しいリストに置き換えられたか確かめられません。どのファイルも削除しません。\n",
    Stream::standard_error};
constinit const Message MSG_LIST_HAS_OTHER_NAMES{
    "qx_flv_list.dat にはほかの名前（ハードリンク）もあります。新しいリストはこの名前にだけ付き、"
    "ほかの名前は古いリストのまま残ります。\n",
    Stream::standard_error};
constinit const Message MSG_STALE_BACKUP_KEPT{
    "%s は前の実行が残した古いリストの控えかもしれないので、そのまま残します。"
    "要らなければ削除してください。\n",
    Stream::standard_error};
constinit const Message MSG_OLD_LIST_AT{"古いリストは %s にあります。\n", Stream::standard_error};
constinit const Message MSG_NEW_LIST_AT{"新しいリストは %s にあります。\n", Stream::standard_error};
// A programming error (internal_error.h), the place and what in English.
constinit const Message MSG_INTERNAL_ERROR{"内部エラーのため処理を中止します : %s\n",
                                           Stream::standard_error};

namespace {

constexpr const Message* ALL_MESSAGES[]{
    &MSG_ENTRY_COUNT, &MSG_SOME_ERROR, &MSG_LIST_NORMAL, &MSG_LIST_MISSING_TO_READ,
    &MSG_CHECK_DIRECTORY, &MSG_NAME_TOO_LONG, &MSG_LOW_MEMORY, &MSG_CURRENT_NAME, &MSG_NO_MEMORY,
    &MSG_VIDEO_MISSING, &MSG_DELETE_THUMBNAIL, &MSG_LIST_MISSING_TO_REPLACE, &MSG_REMOVING_ENTRIES,
    &MSG_LINE_DELETED, &MSG_REPLACING_LIST, &MSG_DONE, &MSG_MOVIE_MISSING, &MSG_LINE_UNREADABLE,
    &MSG_VIDEO_UNCERTAIN, &MSG_CREATE_FAILED, &MSG_READ_FAILED, &MSG_WRITE_FAILED,
    &MSG_REPLACE_FAILED, &MSG_SYNC_FAILED, &MSG_LIST_CHANGED,
    // The command line, the dry run and the console window.
    &MSG_USAGE, &MSG_VERSION, &MSG_UNKNOWN_OPTION, &MSG_DIRECTORY_NEEDED, &MSG_SEE_HELP,
    &MSG_CANNOT_ENTER, &MSG_DRY_RUN_THUMBNAIL, &MSG_DRY_RUN_NO_THUMBNAIL, &MSG_DRY_RUN_LINE,
    &MSG_DRY_RUN_TOTAL, &MSG_PRESS_A_KEY, &MSG_LIST_UNOPENABLE, &MSG_NOT_A_REGULAR_FILE,
    &MSG_TAG_IN_PREFIX, &MSG_THUMBNAIL_NOT_REMOVED, &MSG_OWNER_NOT_KEPT, &MSG_BACKUP_FAILED,
    &MSG_MOVIE_EMPTY, &MSG_OTHER_LAYOUT,
    // Operands, usage errors that say what is wrong, and the undo.
    &MSG_COLLECTION, &MSG_AMBIGUOUS_OPTION, &MSG_CANDIDATES, &MSG_ARGUMENT_NOT_ALLOWED,
    &MSG_EMPTY_FOLDER_NAME, &MSG_NOT_A_COLLECTION, &MSG_BACKUP_KEPT, &MSG_RESTORED_NAME,
    &MSG_RESTORED_LINE, &MSG_UNDO_DONE, &MSG_NOTHING_TO_UNDO, &MSG_DRY_RUN_UNDO_TOTAL,
    &MSG_NO_BACKUP, &MSG_UNDO_REFUSED,
    // Names not looked up, and a pic that refuses removals.
    &MSG_NAME_REFUSED, &MSG_PIC_REFUSES_REMOVAL,
    // Runs side by side, and what is kept when a run cannot finish.
    &MSG_ANOTHER_RUN, &MSG_LIST_READ_ONLY, &MSG_BACKUP_LEFT, &MSG_LIST_UNCHANGED, &MSG_OUTPUT_LOST,
    &MSG_TEMPORARY_LEFT, &MSG_ATTRIBUTE_NOT_KEPT, &MSG_INTERRUPTED, &MSG_GROUP_ACCESS_REMOVED,
    &MSG_MODE_NOT_KEPT, &MSG_LIST_UNCHANGEABLE, &MSG_LIST_IN_STICKY_FOLDER,
    // The last tidy: the thumbnails it holds, its record, and what is all gone.
    &MSG_HOLDING_FAILED, &MSG_THUMBNAIL_DELETED_INSTEAD, &MSG_THUMBNAILS_PUT_BACK,
    &MSG_THUMBNAIL_STAYS_HELD, &MSG_HELD_NOT_DELETED, &MSG_THUMBNAILS_BACK,
    &MSG_DRY_RUN_THUMBNAIL_BACK, &MSG_DRY_RUN_KEEPS, &MSG_DRY_RUN_UNDO_THUMBNAILS,
    &MSG_ALREADY_UNDONE, &MSG_ALL_GONE, &MSG_RECORD_PENDING, &MSG_RECORD_COMPLETED,
    &MSG_RECORD_ROLLED_BACK, &MSG_RECORD_NOT_ROLLED_BACK, &MSG_RECORD_UNCLEAR, &MSG_RECORD_KEPT,
    &MSG_RECORD_UNREADABLE, &MSG_REPLACE_UNCLEAR, &MSG_LIST_HAS_OTHER_NAMES, &MSG_STALE_BACKUP_KEPT,
    &MSG_OLD_LIST_AT, &MSG_NEW_LIST_AT, &MSG_INTERNAL_ERROR};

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

std::string format_message(const Message& message, std::int32_t first, std::int32_t second) {
    const std::string once = format_message(message, first);
    std::array<char, 16> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), second).ptr;
    std::string text = once;
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, std::string_view(digits.data(), end - digits.data()));
    }
    return text;
}

std::string format_message(const Message& message, std::string_view name) {
    return substitute(message, "%s", name);
}

std::string format_message(const Message& message, std::string_view name, std::uint32_t first,
                           std::uint32_t second) {
    // The modes first: a name may hold "%o" itself.
    std::string text(message.bytes());
    for (const std::uint32_t mode : {first, second}) {
        std::array<char, 16> digits;
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), mode & 07777, 8).ptr;
        std::string octal(digits.data(), end);
        octal.insert(0, octal.size() < 4 ? 4 - octal.size() : 0, '0');
        const std::size_t at = text.find("%o");
        if (at != std::string::npos) {
            text.replace(at, 2, octal);
        }
    }
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, name);
    }
    return text;
}

void print(const Message& message) {
    emit(message, message.bytes());
}

void print(const Message& message, std::int32_t number) {
    emit(message, format_message(message, number));
}

void print(const Message& message, std::int32_t first, std::int32_t second) {
    emit(message, format_message(message, first, second));
}

void print(const Message& message, std::string_view name) {
    emit(message, format_message(message, name));
}

void print(const Message& message, std::string_view name, std::uint32_t first,
           std::uint32_t second) {
    emit(message, format_message(message, name, first, second));
}

void flush_console() {
    platform::write_standard_output(pending_output);
    pending_output.clear();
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

// The files a failure names are the tool's own or paths that a user gave or
// the system gave back (UTF-8 on Windows), shown as the names are: in CP932.
void report_failure_and_stop(std::initializer_list<std::reference_wrapper<const Message>> messages,
                             std::string_view file, std::optional<platform::SystemError> error) {
    const std::string shown = platform::argument_in_cp932(std::string(file));
    for (const Message& message : messages) {
        if (file.empty()) {
            print(message);
        } else {
            print(message, shown);
        }
    }
    if (error) {
        print_reason({shown, *error});
    }
    throw RunFailed{};
}

void stop_if_interrupted() {
    if (platform::interrupted()) {
        report_failure_and_stop({MSG_INTERRUPTED});
    }
}

void end_process(int status) {
    flush_console();
    // Lost output is a failure even of a run that did everything else.
    if (const std::optional<platform::SystemError> lost = platform::finish_standard_output()) {
        print(MSG_OUTPUT_LOST);
        print_reason({"stdout", *lost});
        status = status == 0 ? -1 : status;
    }
    // A console window that closes with the process would take the report
    // with it, unread.
    platform::hold_console_window(MSG_PRESS_A_KEY.bytes());
    platform::exit_process(status);
}
