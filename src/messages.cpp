// SPDX-License-Identifier: MIT
#include "messages.h"

#include <array>
#include <charconv>

#include "platform.h"

const Message MSG_ENTRY_COUNT{
    "\x83\x8A\x83X\x83g\x82\xA9\x82\xE7\x93\xC7\x82\xDD\x8E\xE6\x82\xEA\x82\xE9\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x90\x94 : %d\n\n",
    "リストから読み取れるファイルの数 : %d\n\n", Stream::standard_output};
const Message MSG_SOME_ERROR{
    "\x89\xBD\x82\xE7\x82\xA9\x82\xCC\x83G\x83\x89\x81["
    "\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\n\x90\\\x82\xB5\x96\xF3\x82\xB2\x82\xB4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x82\xAA\x8F\x88\x97"
    "\x9D\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "何らかのエラーが発生しました。\n申し訳ございませんが処理を終了します。\n",
    Stream::standard_error};
const Message MSG_LIST_NORMAL{
    "\x83\x8A\x83X\x83g\x82\xCD\x90\xB3\x8F\xED\x82\xC5\x82\xB7\x81"
    "B\n\x90\xAE\x97\x9D\x82\xB7\x82\xD7\x82\xAB\x8D\x80\x96\xDA\x82\xCD\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "リストは正常です。\n整理すべき項目はありませんでした。\n", Stream::standard_output};
const Message MSG_LIST_MISSING{
    "qx_flv_list.dat\x82\xAA\x8Am\x94"
    "F\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "qx_flv_list.datが確認できませんでした。\n", Stream::standard_error};
const Message MSG_CHECK_DIRECTORY{
    "qxmakelist \x83o\x83"
    "b\x83`\x83t\x83@\x83"
    "C\x83\x8B\x82\xC6\x93\xAF\x82\xB6\x83"
    "f\x83"
    "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC9\x82\xA0\x82\xE9\x82\xA9\x8Am\x94"
    "F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B\n",
    "qxmakelist バッチファイルと同じディレクトリにあるか確認してください。\n",
    Stream::standard_error};
const Message MSG_NAME_TOO_LONG{
    "\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xE9\x82\xBD\x82\xDF\x83\x81\x83\x82\x83"
    "\x8A\x82\xCC\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\n",
    "ファイル名が長すぎるためメモリの確保に失敗しました。\n", Stream::standard_error};
const Message MSG_LOW_MEMORY{
    "\x82\xDC\x82\xBD\x82\xCD\x83\x81\x83\x82\x83\x8A\x97"
    "e\x97\xCA\x82\xAA\x8F\xAD\x82\xC8\x82\xB7\x82\xAC\x82\xE9\x82\xBD\x82\xDF\x8E\xB8\x94s\x82\xB5"
    "\x82\xBD\x8B\xB0\x82\xEA\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\n",
    "またはメモリ容量が少なすぎるため失敗した恐れがあります。\n", Stream::standard_error};
const Message MSG_CURRENT_NAME{
    "\x8C\xBB\x8D\xDD\x93\xC7\x82\xDD\x8E\xE6\x82\xC1\x82\xBD\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC : %s\n\n",
    "現在読み取ったファイル名 : %s\n\n", Stream::standard_output};
const Message MSG_NO_MEMORY{
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD\x81"
    "B\n",
    "メモリの確保に失敗しました。\n", Stream::standard_error};
const Message MSG_VIDEO_MISSING{
    "\x81u%s\x81v\x82\xCC\x91\xB6\x8D\xDD\x82\xAA\x8Am\x94"
    "F\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "「%s」の存在が確認できませんでした。\n", Stream::standard_output};
const Message MSG_DELETE_THUMBNAIL{
    "\x82\xB1\x82\xCC\x93\xAE\x89\xE6\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x83T\x83\x80\x83l\x83"
    "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "この動画ファイルのサムネイルを削除します。\n", Stream::standard_output};
const Message MSG_LIST_MISSING_SP{
    "qx_flv_list.dat \x82\xAA\x8Am\x94"
    "F\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "qx_flv_list.dat が確認できませんでした。\n", Stream::standard_error};
const Message MSG_REMOVING_ENTRIES{
    "\n\x83\x8A\x83X\x83g\x82\xA9\x82\xE7\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x83t\x83@\x83"
    "C\x83\x8B\x82\xD6\x82\xCC\x8D\x80\x96\xDA\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "\nリストから存在しないファイルへの項目を削除します。\n", Stream::standard_output};
const Message MSG_LINE_DELETED{
    "%d\x8Ds\x96\xDA\x82\xCC\x83\x8A\x83X\x83g\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD\x81"
    "B\n\n",
    "%d行目のリストを削除しました。\n\n", Stream::standard_output};
const Message MSG_REPLACING_LIST{
    "\x8C\xC3\x82\xA2\x83\x8A\x83X\x83g\x82\xF0\x8F\xC1\x8B\x8E\x82\xB5\x82\xC4\x90V\x82\xB5\x82"
    "\xA2\x83\x8A\x83X\x83g\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "古いリストを消去して新しいリストを作成します。\n", Stream::standard_output};
const Message MSG_DONE{
    "\x83\x8A\x83X\x83g\x82\xCC\x90\xAE\x97\x9D\x8F\x88\x97\x9D\x82\xAA\x8A\xAE\x97\xB9\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD\x81"
    "B\n",
    "リストの整理処理が完了しました。\n", Stream::standard_output};
const Message MSG_MOVIE_MISSING{
    "movie \x83t\x83H\x83\x8B\x83_\x82\xAA\x8Am\x94"
    "F\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "movie フォルダが確認できませんでした。\n", Stream::standard_error};
const Message MSG_LINE_UNREADABLE{
    "%d\x8Ds\x96\xDA\x82\xA9\x82\xE7\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x82\xF0\x93\xC7\x82\xDD\x8E\xE6\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
    "\xB5\x82\xBD\x81"
    "B\x82\xB1\x82\xCC\x8Ds\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x8E"
    "c\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "%d行目からファイル名を読み取れませんでした。この行はそのまま残します。\n",
    Stream::standard_error};
const Message MSG_VIDEO_UNCERTAIN{
    "\x81u%s\x81v\x82\xF0\x8Am\x94"
    "F\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x82\xB1\x82\xCC\x8D\x80\x96\xDA\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x8E"
    "c\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "「%s」を確認できませんでした。この項目はそのまま残します。\n", Stream::standard_error};
const Message MSG_CREATE_FAILED{
    "%s "
    "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "%s を作成できませんでした。\n", Stream::standard_error};
const Message MSG_READ_FAILED{
    "%s "
    "\x82\xF0\x93\xC7\x82\xDD\x8E\xE6\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "%s を読み取れませんでした。\n", Stream::standard_error};
const Message MSG_WRITE_FAILED{
    "%s "
    "\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "%s に書き込めませんでした。\n", Stream::standard_error};
const Message MSG_REPLACE_FAILED{
    "qx_flv_list.dat "
    "\x82\xF0\x90V\x82\xB5\x82\xA2\x83\x8A\x83X\x83g\x82\xC9\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xE7"
    "\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x8C\xB3\x82\xCC\x83\x8A\x83X\x83g\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7"
    "\x81"
    "B\n",
    "qx_flv_list.dat を新しいリストに置き換えられませんでした。元のリストはそのままです。\n",
    Stream::standard_error};
const Message MSG_SYNC_FAILED{
    "qx_flv_list.dat \x82\xCC\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xF0\x83"
    "f\x83"
    "B\x83X\x83N\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
    "\x82\xBD\x81"
    "B\n",
    "qx_flv_list.dat の置き換えをディスクに書き込めませんでした。\n", Stream::standard_error};
const Message MSG_LIST_CHANGED{
    "qx_flv_list.dat "
    "\x82\xAA\x8F\x88\x97\x9D\x82\xCC\x93r\x92\x86\x82\xC5\x95\xCF\x8DX\x82\xB3\x82\xEA\x82\xDC\x82"
    "\xB5\x82\xBD\x81"
    "B\n",
    "qx_flv_list.dat が処理の途中で変更されました。\n", Stream::standard_error};

const Message MSG_LIST_UNOPENABLE{
    "qx_flv_list.dat \x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x82\xAA\x81"
    "A\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "qx_flv_list.dat はありますが、開けませんでした。\n", Stream::standard_error};
const Message MSG_NOT_A_REGULAR_FILE{
    "%s \x82\xCD\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\n",
    "%s は通常のファイルではありません。\n", Stream::standard_error};
const Message MSG_TAG_IN_PREFIX{
    "%d\x8Ds\x96\xDA\x82\xCC\x95\xC2\x82\xB6\x83^\x83O </title> \x82\xCD\x81"
    "A\x8Ds\x82\xCC\x90\xE6\x93\xAA"
    "15\x83o\x83"
    "C\x83g\x82\xCC\x92\x86\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\n",
    "%d行目の閉じタグ </title> は、行の先頭15バイトの中にあります。\n", Stream::standard_error};
const Message MSG_THUMBNAIL_NOT_REMOVED{
    "\x83T\x83\x80\x83l\x83"
    "C\x83\x8B %s "
    "\x82\xF0\x8D\xED\x8F\x9C\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x82\xB1\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xCD\x8E"
    "c\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\n",
    "サムネイル %s を削除できませんでした。このファイルは残ります。\n", Stream::standard_error};
const Message MSG_OWNER_NOT_KEPT{
    "\x90V\x82\xB5\x82\xA2\x83\x8A\x83X\x83g\x82\xCC\x8F\x8A\x97L\x8E\xD2\x82\xF0\x8C\xB3\x82\xCC"
    "\x83\x8A\x83X\x83g\x82\xC6\x93\xAF\x82\xB6\x82\xC9\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82"
    "\xC5\x82\xB5\x82\xBD\x81"
    "B\n",
    "新しいリストの所有者を元のリストと同じにできませんでした。\n", Stream::standard_error};

const Message MSG_BACKUP_FAILED{
    "\x8C\xC3\x82\xA2\x83\x8A\x83X\x83g\x82\xCC\x8DT\x82\xA6 %s "
    "\x82\xF0\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x83\x8A\x83X\x83g\x82\xCD\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xB8\x81"
    "A\x8C\xB3\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\x81"
    "B\n",
    "古いリストの控え %s を作れませんでした。リストは置き換えず、元のままです。\n",
    Stream::standard_error};

// The command line, the dry run and the console window.
const Message MSG_USAGE{
    "\x8Eg\x82\xA2\x95\xFB : qxtidy [\x83I\x83v\x83V\x83\x87\x83\x93]...\n"
    "\n"
    "\x83R\x83\x8C\x83N\x83V\x83\x87\x83\x93\x82\xCC\x83"
    "f\x83"
    "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x8E\xC0\x8Ds\x82\xB7\x82\xE9\x82\xC6\x81"
    "Amovie \x82\xC9\x82\xC8\x82\xA2\x93\xAE\x89\xE6\x82\xCC\x8D\x80\x96\xDA\x82\xF0\n"
    "qx_flv_list.dat \x82\xA9\x82\xE7\x8F\x9C\x82\xAB\x81"
    "A\x82\xBB\x82\xCC\x93\xAE\x89\xE6\x82\xCC\x83T\x83\x80\x83l\x83"
    "C\x83\x8B\x82\xF0 pic \x82\xA9\x82\xE7\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n"
    "\n"
    "  -n, --dry-run             \x89\xBD\x82\xE0\x95\xCF\x8DX\x82\xB9\x82\xB8\x81"
    "A\x8Ds\x82\xA4\x82\xB1\x82\xC6\x82\xBE\x82\xAF\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7"
    "\x81"
    "B\n"
    "  -C, --directory=\x83t\x83H\x83\x8B\x83_  "
    "\x82\xBB\x82\xCC\x83t\x83H\x83\x8B\x83_"
    "\x82\xC9\x88\xDA\x93\xAE\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x8E\xC0\x8Ds\x82\xB5\x82\xDC\x82\xB7"
    "\x81"
    "B\n"
    "  -h, --help                "
    "\x82\xB1\x82\xCC\x90\xE0\x96\xBE\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81iWindows "
    "\x82\xC5\x82\xCD /? \x82\xE0\x81j\x81"
    "B\n"
    "  -V, --version             "
    "\x83o\x81[\x83W\x83\x87\x83\x93\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n"
    "\n"
    "\x83I\x83v\x83V\x83\x87\x83\x93\x88\xC8\x8AO\x82\xCC\x88\xF8\x90\x94\x82\xCD\x96\xB3\x8E\x8B"
    "\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n"
    "\x8F\xDA\x82\xB5\x82\xA2\x90\xE0\x96\xBE\x82\xCD man qxtidy\x81iWindows \x82\xC5\x82\xCD zip "
    "\x82\xCC README.txt\x81j\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\n",
    "使い方 : qxtidy [オプション]...\n"
    "\n"
    "コレクションのディレクトリで実行すると、movie にない動画の項目を\n"
    "qx_flv_list.dat から除き、その動画のサムネイルを pic から削除します。\n"
    "\n"
    "  -n, --dry-run             何も変更せず、行うことだけを表示します。\n"
    "  -C, --directory=フォルダ  そのフォルダに移動してから実行します。\n"
    "  -h, --help                この説明を表示します（Windows では /? も）。\n"
    "  -V, --version             バージョンを表示します。\n"
    "\n"
    "オプション以外の引数は無視します。\n"
    "詳しい説明は man qxtidy（Windows では zip の README.txt）にあります。\n",
    Stream::standard_output};
const Message MSG_VERSION{"qxtidy %s\n", "qxtidy %s\n", Stream::standard_output};
const Message MSG_UNKNOWN_OPTION{
    "\x81u%"
    "s\x81v\x82\xC6\x82\xA2\x82\xA4\x83I\x83v\x83V\x83\x87\x83\x93\x82\xCD\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1\x81"
    "B\n",
    "「%s」というオプションはありません。\n", Stream::standard_error};
const Message MSG_DIRECTORY_NEEDED{
    "\x81u%s\x81v\x82\xCC\x8C\xE3\x82\xC9\x83t\x83H\x83\x8B\x83_"
    "\x82\xCC\x96\xBC\x91O\x82\xAA\x95K\x97v\x82\xC5\x82\xB7\x81"
    "B\n",
    "「%s」の後にフォルダの名前が必要です。\n", Stream::standard_error};
const Message MSG_SEE_HELP{
    "\x8Eg\x82\xA2\x95\xFB\x82\xCD qxtidy --help "
    "\x82\xC5\x95\\\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81"
    "B\n",
    "使い方は qxtidy --help で表示できます。\n", Stream::standard_error};
const Message MSG_CANNOT_ENTER{
    "\x83t\x83H\x83\x8B\x83_\x81u%"
    "s\x81v\x82\xC9\x88\xDA\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"
    "\x81"
    "B\n",
    "フォルダ「%s」に移動できませんでした。\n", Stream::standard_error};
const Message MSG_DRY_RUN_THUMBNAIL{
    "\x8E\xC0\x8D\xDB\x82\xC9\x8E\xC0\x8Ds\x82\xB7\x82\xE9\x82\xC6\x81"
    "A\x83T\x83\x80\x83l\x83"
    "C\x83\x8B\x81u%s\x81v\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "実際に実行すると、サムネイル「%s」を削除します。\n", Stream::standard_output};
const Message MSG_DRY_RUN_NO_THUMBNAIL{
    "\x82\xB1\x82\xCC\x93\xAE\x89\xE6\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x83T\x83\x80\x83l\x83"
    "C\x83\x8B\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\n",
    "この動画ファイルのサムネイルはありません。\n", Stream::standard_output};
const Message MSG_DRY_RUN_LINE{
    "\x8E\xC0\x8D\xDB\x82\xC9\x8E\xC0\x8Ds\x82\xB7\x82\xE9\x82\xC6\x81"
    "A%d\x8Ds\x96\xDA\x82\xCC\x83\x8A\x83X\x83g\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
    "実際に実行すると、%d行目のリストを削除します。\n", Stream::standard_output};
const Message MSG_DRY_RUN_TOTAL{
    "\n\x8E\x8E\x8Ds\x82\xCC\x82\xBD\x82\xDF\x89\xBD\x82\xE0\x95\xCF\x8DX\x82\xB5\x82\xC4\x82\xA2"
    "\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x8D\xED\x8F\x9C\x82\xB3\x82\xEA\x82\xE9\x8D\x80\x96\xDA\x82\xCD%"
    "d\x8C\x8F\x82\xC5\x82\xB7\x81"
    "B\n",
    "\n試行のため何も変更していません。削除される項目は%d件です。\n", Stream::standard_output};
const Message MSG_PRESS_A_KEY{
    "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x81"
    "A\x82\xB1\x82\xCC\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E\x82\xF0\x95\xC2\x82\xB6\x82\xDC\x82\xB7\x81"
    "B\n",
    "何かキーを押すと、このウィンドウを閉じます。\n", Stream::standard_error};

const Message MSG_MOVIE_EMPTY{
    "movie "
    "\x83t\x83H\x83\x8B\x83_"
    "\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81i\x8B\xA4\x97L\x83t\x83H\x83\x8B\x83_"
    "\x82\xAA\x82\xC2\x82\xC8\x82\xAA\x82\xC1\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x8F\xEA\x8D\x87\x82"
    "\xC8\x82\xC7\x81j\x81"
    "B\n\x89\xBD\x82\xE0\x95\xCF\x8DX\x82\xB9\x82\xB8\x82\xC9\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7"
    "\x81"
    "B\n\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x93\xAE\x89\xE6\x82\xF0\x8F\xC1\x82\xB5\x82\xBD\x8F\xEA"
    "\x8D\x87\x82\xCD\x81"
    "A\x83\x8A\x83X\x83g\x82\xF0\x8E\xE8\x82\xC5\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
    "\x82\xB3\x82\xA2\x81"
    "B\n",
    "movie "
    "フォルダが空です（共有フォルダがつながっていない場合など）。\n何も変更せずに終了します。\nすべ"
    "ての動画を消した場合は、リストを手で削除してください。\n",
    Stream::standard_error};
const Message MSG_OTHER_LAYOUT{
    "%d\x8Ds\x96\xDA\x82\xCD\x95\xCA\x82\xCC\x8C`"
    "\x8E\xAE\x82\xCC\x8Ds\x82\xC6\x82\xB5\x82\xC4\x93\xC7\x82\xDE\x82\xC6\x93\xAE\x89\xE6\x82\xAA"
    "\x82\xA0\x82\xE9\x82\xCC\x82\xC5\x81"
    "A\x82\xB1\x82\xCC\x8Ds\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x8E"
    "c\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n",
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
    std::string text(message.bytes);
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

std::span<const Message* const> all_messages() {
    return ALL_MESSAGES;
}

std::string format_message(const Message& message) {
    return std::string(message.bytes);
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
    emit(message, message.bytes);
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
    platform::hold_console_window(MSG_PRESS_A_KEY.bytes);
    platform::exit_process(status);
}
