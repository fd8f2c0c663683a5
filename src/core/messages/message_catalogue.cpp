#include "messages/message_catalogue.h"

#include <cstdio>
#include <map>

namespace nestwick {
namespace {

struct catalogue_entry {
    int id;
    const char* text;
};

// Ended by the -1 pair, which is never stored.
constexpr catalogue_entry catalogue_table[] = {
    {0, "Nestwick"},
    {1, "指定されたファイルを取り除きます。よろしいですか？"},
    {2, "指定されたフォルダを取り除きます。よろしいですか？"},
    {3, "同じ名前のフォルダがすでに存在します。"},
    {4, "フォルダはすでに作成されています。"},
    {5, "指定フォルダを作成できませんでした。"},
    {6, "フォルダ名が変更できませんでした。"},
    {7, "エラーが発生したので起動を中止します。"},
    {9, "トレイフォルダの設定"},
    {10, "ファイル%sはすでに転送リストに存在します。"},
    {11, "ファイル%sはすでに同じ名前のファイルがフォルダに存在します。"},
    {12, "(Tray Folder)"},
    {13, "Tray1"},
    // A folder name the settings file cannot hold, a path with a line break (the settings
    // file keeps one path a line), and the sub-folders a clear kept because they hold an edit
    // not written back or a file the program did not make.
    {14, "このフォルダ名は使用できません。"},
    {15, "ファイル%sはパスに改行を含むため登録できません。"},
    {16, "次のフォルダには書き戻せなかった変更か、Nestwickが作成していないファイルがあるため、\n削除せずに残しました。\n%s"},
    // Sources and tray folders that would overlap (a tray sub-folder is removed with its
    // files, so a source in it would go too), and read-only files, whose copies could not be
    // deleted again.
    {17, "ファイル%sはトレイのフォルダの中にあるため登録できません。"},
    {18, "トレイのフォルダの中はコピー先フォルダに指定できません。"},
    {19, "ファイル%sは読み取り専用のため登録できません。"},
    // An update pass that stopped at a file: the system's text follows on the next line.
    {20, "ファイル%sを元の場所に書き戻せませんでした。\n編集はトレイのコピーに残っています。"},
    // A copy changed although its source is newer still: its edit is in the copy alone.
    {21, "ファイル%sのコピーには元のファイルに無い変更があるため、\n取り除けませんでした。"},
    // What a pass, a fill or a clear could not do, each naming its file or folder; the
    // system's text follows on a line of its own where there is one.
    {22, "ファイル%sは元のファイルとコピーの両方が変更されているため、書き戻していません。\nどちらを残すかを選んでください。"},
    {23, "元のファイル%sが見つかりません。\nトレイのコピーはそのまま残しています。"},
    {24, "フォルダ%sはNestwickが作成したことを確かめられないため、使用していません。\n中のファイルはそのままです(書き戻していない編集があるかもしれません)。\n確かめてから、名前を変えるか移動してください。"},
    {25, "コピー%sは保存中のため、書き戻していません。"},
    {26, "ファイル%sのコピーを作成できませんでした。"},
    {27, "フォルダ%sを作成できませんでした。"},
    {28, "同期の記録%sを保存できませんでした。"},
    {29, "ファイル%sは同じ名前のファイルがフォルダにあるため、コピーしていません。"},
    // Files refused before anything is copied: names the program could not make beside the
    // copy or the source (the backup, a numbered backup, a temporary file), and a source
    // whose backup would fall on another registered source, or the other way round.
    {30, "ファイル%sは名前が長すぎるため登録できません。\nバックアップなどのファイル名を作れません。"},
    {31, "ファイル%sはパスが長すぎるため登録できません。\nコピーやバックアップのパスを作れません。"},
    {32, "ファイル%sはバックアップ(.bak)が転送リストにあるファイルと同じになるため登録できません。"},
    {33, "ファイル%sは転送リストにあるファイルのバックアップ(.bak)と同じになるため登録できません。"},
    // A start that finds the settings file in use by an instance it cannot reach (another
    // machine with the same home folder): %s is the lock file, for the user to remove when
    // no instance runs anywhere.
    {34, "設定ファイルは別のNestwickが使用中のため、起動を中止します。\n"
         "動いているNestwickを終了してから、もう一度起動してください。\n"
         "どこでも動いていない場合は、次のロックファイルを削除してください。\n%s"},
    // Starts, passes and moves of the tray folder that met problems, each listed after it.
    {40, "ファイル%sのバックアップは、その名前に別のファイルがあるため、次の名前で保存しました。"},
    {41, "コピー先フォルダ%sを使用できません。\nコピー先フォルダを設定し直してください。"},
    {42, "起動時に次の問題がありました。"},
    {43, "更新で次の問題がありました。"},
    {44, "移動先にはすでにフォルダ%sがあるため、コピー先フォルダを変更できません。"},
    {45, "同期の記録%sを読み込めませんでした。\nトレイのフォルダとコピーは、どれも削除せずに残します。"},
    {46, "ファイル%sには別の名前(ハードリンク)がありました。\n書き戻した内容はこの名前だけに入り、別の名前のファイルは前の内容のままです。"},
    {47, "コピー%sを削除できませんでした。"},
    {48, "コピー先フォルダは変更していません。"},
    // Failures that happen before the tray exists or outside it: the settings file, the
    // folder it lies in, and the signals that end a run.
    {49, "設定ファイル%sに書き込めません。"},
    {50, "設定ファイルのフォルダ%sを使用できません。"},
    {51, "実行ファイルのパス%sを読み取れないため、設定ファイルの場所を決められません。"},
    {52, "終了の知らせ(SIGTERM, SIGHUP)を受け取る準備ができませんでした。\n"
         "この知らせで終了した場合、トレイのフォルダは次の起動まで残ります。"},
    // The second line of a copy that could not be made: where it was to go.
    {53, "コピー先: %s"},
    {54, "フォルダ%sはパスに改行を含むため、コピー先フォルダに指定できません。"},
    // What the window opens for the user, and a conflict the user resolved from it.
    {60, "コピー%sが見つかりません。"},
    {61, "%sを開けませんでした。"},
    {62, "フォルダ%sが見つかりません。"},
    {63, "コピーの変更は次の名前で残しました。\n%s\nコピーは元のファイルの内容で作り直しました。"},
    {64, "ファイル%sの競合を解決できませんでした。"},
    {65, "コピーの変更は次の名前で残しています。\n%s"},
    {66, "%sはファイルではないため登録できません。"},
    {67, "ファイルはトレイのフォルダの上に置いてください。"},
    {68, "ファイル%sは競合していません。"},
    {69, "コピー先フォルダが設定されていないため、コピーはありません。\n「トレイ」メニューの「コピー先フォルダの設定」で設定してください。"},
    {70, "コピー%sはリンクのため、元のファイルに書き戻しません。"},
    {71, "コピー%sの変更を別の名前で残せませんでした。"},
    {72, "コピーの変更を残す名前がすべて使われています: %s"},
    {73, "コピー先フォルダ%sが見つからないため、その中のコピーは書き戻していません。"},
    {74, "コピー先フォルダ%sが見つかりません。フォルダのあるドライブをつないでからやり直してください。"},
    {75, "フォルダ%sはトレイに登録されていませんが、Nestwickが作成したコピーがあります。コピーの変更は元のファイルに書き戻し、変更の残っていないコピーは終了時に片付けます。"},
    // A file whose copy's name the tray folder's drive does not take (FAT, exFAT): the rest of
    // the tray works.
    {76, "ファイル%sは、コピー先フォルダのドライブ(FAT、exFATなど)では使えない名前のため、コピーを作成できませんでした。\n"
         "使えない文字(\\ / : * ? \" < > |)を含まず、末尾が「.」や空白でない名前に変えてから登録し直してください。"},
    // The command line: its help, what it refuses, and what it says of the running instance
    // it asks. Standard error unless the help was asked for.
    {80, "使い方: nestwick [オプション]\n"
         "\n"
         "オプションなしで起動すると、Nestwickを起動します。\n"
         "すでに起動している場合は、そのウィンドウを表示します。\n"
         "\n"
         "起動中のNestwickには、次のオプションで指示できます。\n"
         "  --update   更新を実行し、終わるまで待ちます。書き戻せなかったファイルを表示します。\n"
         "  --status   登録されたファイルごとに、状態・フォルダ・元のファイルのパスを\n"
         "             タブ区切りで1行ずつ表示します。\n"
         "  --show     ウィンドウを表示します。起動していない場合は起動します。\n"
         "  --quit     編集を書き戻し、トレイのフォルダを片付けてから終了します。\n"
         "  -h, --help この説明を表示します。\n"
         "  --version  バージョンを表示します。\n"
         "\n"
         "状態: in-sync, copy-edited, source-changed, both-changed, source-missing,\n"
         "      copy-missing, failed, name-taken, unreadable, in-the-way\n"
         "\n"
         "終了コード: 0 成功 / 1 書き戻せなかったファイルなどの問題あり /\n"
         "            2 オプションの誤り / 3 Nestwickが起動していない"},
    {81, "%sは使用できないオプションです。"},
    {82, "余分な引数%sがあります。"},
    {83, "オプションは1つだけ指定してください。"},
    {84, "Nestwickは起動していません。"},
    {85, "起動中のNestwickから応答がありませんでした。"},
    {86, "Nestwickで実行中の操作が終わるのを待っています。"},
    {87, "Nestwickは終了するところのため、指示を実行できませんでした。"},
    {88, "オプション%sの値が正しくありません。"},
    // A backup put back into the copy from the tree's menu, and why one was not.
    {90, "バックアップ%sの内容をコピーに戻しました。\n次の更新で元のファイルに書き戻します(今の内容はバックアップに残ります)。"},
    {91, "ファイル%sのバックアップを戻せませんでした。"},
    {92, "バックアップ%sはもうありません。"},
    {93, "ファイル%sは元のファイルとコピーの両方が変更されています。\n先に競合を解決してから、バックアップを戻してください。"},
    {94, "ファイル%sのコピーがないため、バックアップを戻せません。"},
    {95, "元のファイル%sがないため、バックアップを戻しません。\nコピーにしかない内容を上書きしないためです。"},
    {96, "コピー%sは保存中のため、バックアップを戻せません。\nしばらくしてから、もう一度戻してください。"},
    {97, "コピーの内容を元のファイルに書き戻しました。\n元のファイルの前の内容はバックアップ%sに残しています。"},
    {100, "ログイン時に起動する設定を書き込めませんでした。"},
    {101, "ログイン時に起動する設定%sを削除できませんでした。"},
    {102, "ログイン時に起動する設定%sを読めませんでした。"},
    {103, "フォルダ%sの保存を見張れません。このフォルダのコピーは、保存してすぐには書き戻されません。"},
    {104, "保存を見張れません。コピーは、保存してすぐには書き戻されません。"},
    // Edits made by hand in the settings file while the program ran, where they met its own
    // changes: the file, then the keys where the hand's value stays, then the lists that hold
    // both. Each key follows as "[section] key" on a line of its own.
    {110, "設定ファイル%sは、Nestwickの実行中に手で書き換えられていました。手で書き換えた内容は、遅くとも次の起動から使われます。"},
    {111, "次の値は手で書いた値を残しました。Nestwickでの変更は保存していません。"},
    {112, "次の一覧には、手で加えた分とNestwickでの変更をどちらも残しました。"},
    // The options dialog's periodic update, checked with no interval.
    {113, "定期的に更新するには、間隔を1分以上で指定してください。"},
    // Long work as it goes on, in the window's status line and the icon's tooltip, and the
    // word when it ends.
    {120, "書き戻し中 %s"},
    {121, "%s件を書き戻しました"},
    {122, "書き戻す編集はありませんでした"},
    {123, "コピーを作成中 %s"},
    {124, "更新が終わるのを待っています"},
    {125, "Nestwickが終了するのを待っています。"},
    {126, "ファイルを確認中"},
    {127, "次のファイルはエディタで開かれているため、コピーとフォルダを残しました。次回の起動時に引き継ぎます。\n%s"},
    {128, "フォルダ%sにあった、終了したエディタの作業ファイルをごみ箱に移しました（ごみ箱から元に戻せます）。"},
    {130, "コピー先フォルダがまだ設定されていません。ファイルのコピーはコピー先フォルダに作られます。\n"
          "今すぐコピー先フォルダを設定しますか?\n"
          "(「いいえ」のときは、ファイルを登録だけして、コピーはコピー先フォルダを設定したときに作ります。)"},
    {131, "はじめに「トレイ」メニューの「コピー先フォルダの設定」で、コピーを置くフォルダを選んでください。"},
    {132, "Nestwickは、あちこちのフォルダにあるファイルのコピーを1つのフォルダ(コピー先フォルダ)に集めて、"
          "そこで編集できるようにします。\n\n"
          "1. 「トレイ」メニューの「コピー先フォルダの設定」で、コピーを置くフォルダを選びます。\n"
          "2. 「トレイ」メニューの「フォルダの作成」で、コピーを分けるフォルダを作ります(最初は「Tray1」があります)。\n"
          "3. フォルダを選んで「ファイル」メニューの「追加」で、編集したいファイルを登録します。"
          "ファイルをフォルダの上にドロップしても登録できます。\n"
          "4. コピー先フォルダのコピーを編集します。「更新」で、編集したコピーを元の場所に書き戻します"
          "(元のファイルは「.bak」を付けた名前で残ります)。\n"
          "5. 元のファイルとコピーの両方が変更されたとき(競合)は、ファイルを右クリックしたメニューか"
          "「ファイル」メニューで、どちらを残すかを選びます。\n\n"
          "Nestwickは通知領域にあり、終了するときに編集を書き戻してから、コピーを取り除きます。\n"
          "キーボードでは、Shift+F10かメニューキーでファイルのメニューを開けます。"},
    {134, "どちらを残すかは、ファイルのポップアップメニューか「ファイル」メニューで選んでください。"},
    {135, "次のコピーはエディタなどで開かれています。\n%s\n\n"
          "終了すると、編集を元のファイルに書き戻してから、トレイのコピーを取り除きます。"
          "保存していない変更はエディタで先に保存してください。\n終了しますか?"},
    {136, "画面(ディスプレイ)に接続できないため、Nestwickを起動できません。\n"
          "デスクトップのセッションの中で起動するか、DISPLAYまたはWAYLAND_DISPLAYを確かめてください。"},
    {137, "使い方は「nestwick --help」で確かめてください。"},
    {138, "ファイル%sは元のファイルとコピーの両方が変更されているため、書き戻していません。"},
    {140, "書き戻しの失敗"},
    {141, "競合"},
    {142, "元のファイルが見つからない"},
    {143, "Nestwickが作成していないフォルダ"},
    {144, "保存中のコピー"},
    {145, "コピーの作成の失敗"},
    {146, "フォルダの作成の失敗"},
    {147, "同期の記録の保存の失敗"},
    {148, "同じ名前のファイル"},
    {149, "取り除けなかったコピー"},
    {150, "別の名前のバックアップ"},
    {151, "ほかのハードリンク"},
    {152, "よけられなかった編集"},
    {153, "使用できないコピー先フォルダ"},
    {154, "トレイにないフォルダ"},
    {155, "ドライブで使えない名前"},
    {160, "ごみ箱に移したエディタの作業ファイル"},
    // A copy left as it was made while its source changed: made again from the source, unless
    // a program holds it open for writing.
    {170, "コピー%sは編集中のため、更新された元のファイルから作り直していません。\nエディタで閉じてから、もう一度更新してください。"},
    {171, "コピー%sを元のファイルから作り直しました。"},
    {172, "コピー%sを作り直せませんでした。"},
    {173, "ファイル%sのコピーは作り直す必要がなくなりました。"},
    // A tray folder whose drive is not there at the start: plugging it back in comes first,
    // choosing another folder second; the place that is missing is named on a line of its own.
    {174, "コピー先フォルダ%sが見つかりません。\nフォルダのあるドライブをつないでから、Nestwickを起動し直してください。"},
    {175, "見つからない場所: %s\n別のフォルダを使うときは、「コピー先フォルダの設定」で選び直してください。"},
    {176, "編集中で作り直せないコピー"},
    // The desktop's program that shows two files side by side, as the options name it.
    {177, "差分を表示するプログラム%sを起動できませんでした。Nestwickの差分表示で表示します。\n"
          "プログラムは「トレイ」メニューの「オプション」で変えられます。"},
    {178, "差分を表示するプログラム%sが見つかりません。\nプログラムの名前かパスを確かめるか、空欄にしてNestwickの差分表示を使ってください。"},
    {179, "差分を表示するプログラムの指定%sを読み取れません。\n"
          "引用符の閉じ忘れや、| ; < > & $( などのシェルの記号がないかを確かめてください。"},
    {-1, ""},
};

message_presenter* current_presenter = nullptr;

} // namespace

const std::string& message_text(int id)
{
    static std::map<int, std::string> catalogue;
    if (catalogue.empty()) {
        for (const catalogue_entry* entry = catalogue_table; entry->id != -1; ++entry)
            catalogue[entry->id] = entry->text;
    }
    return catalogue[id];
}

std::string message_text_with(int id, const std::string& insert)
{
    const std::string& format = message_text(id);
    const std::size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + insert + format.substr(at + 2);
}

std::string quoted(const std::string& path)
{
    return "「" + path + "」";
}

std::string message_text_with_path(int id, const std::string& path)
{
    return message_text_with(id, quoted(path));
}

int message_box(int id, mb_flags flags)
{
    return message_box(message_text(id), flags);
}

int message_box(const std::string& text, mb_flags flags)
{
    const std::string caption = message_text(msg_app_name);
    if (current_presenter)
        return current_presenter->show(caption, text, flags);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

int message_box(const std::string& text, const std::string& details, mb_flags flags)
{
    if (details.empty())
        return message_box(text, flags);
    const std::string caption = message_text(msg_app_name);
    if (current_presenter)
        return current_presenter->show_with_details(caption, text, details, flags);
    std::fprintf(stderr, "%s: %s\n\n%s\n", caption.c_str(), text.c_str(), details.c_str());
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

message_presenter* set_message_presenter(message_presenter* presenter)
{
    message_presenter* previous = current_presenter;
    current_presenter = presenter;
    return previous;
}

} // namespace nestwick
