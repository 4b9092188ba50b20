// The console message box: the question goes to the log handler at level 3;
// an interactive console reads the answer from standard input.

#include <iostream>
#include <string>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"

namespace {
// One accepted answer: the text to type and the AppDialog bits it returns. The text is in upper
// case because typed input is upper-cased before the comparison.
struct ConsoleKey {
    CoreString text;
    int answer;
};

// Drops the text when the handler's level is below 3; message_box goes on to its answer either
// way.
void print(const CoreString& text)
{
    if (CoreLogHandler::s_main_log_handler.get_level() >= 3) CoreLogHandler::s_main_log_handler.log(3, text);
}

// Builds the key shown in brackets as the default. The tests run in order and the first match
// wins, so ok_all() gives "OA". The values 0 and -1 pass no test and give an empty key.
CoreString default_key(const AppDialog& answer)
{
    CoreString key;
    if (answer.is_ok()) key = "O";
    else if (answer.is_yes()) key = "Y";
    else if (answer.is_no()) key = "N";
    else if (answer.is_aborted()) key = "A";
    else if (answer.is_cancelled()) key = "C";
    else if (answer.is_ignored()) key = "I";
    else if (answer.is_retried()) key = "R";
    if (answer.is_apply_all()) key += "A";
    return key;
}
} // namespace

AppDialog AppBase::message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                               const int& style, int* geometry, const CoreVector<CoreString>& list) const
{
    return message_box(get_type(), message, title, default_answer, style, geometry, list);
}

// The passed type, geometry and list are not read: get_type() alone decides. Types other than
// process and interactive get the default answer at once, with nothing printed.
AppDialog AppBase::message_box(const Type&, const CoreString& message, const CoreString& title,
                               const AppDialog& default_answer, const int& style, int*,
                               const CoreVector<CoreString>&) const
{
    const Type type = get_type();
    if (type != TYPE_PROCESS && type != TYPE_INTERACTIVE) return default_answer;

    CoreString prompt;
    CoreVector<ConsoleKey> keys;
    // The error icon's bit asks nothing more on a console.
    const int asked = style & ~int(AppDialog::STYLE_ERROR);
    // The apply-all bit is masked out so that it does not hide the button style: 16 | 64 = 80
    // still reaches the STYLE_YES_NO case. A style without a case leaves the prompt and the keys
    // empty.
    switch (asked & ~AppDialog::STYLE_APPLY_ALL) {
    case AppDialog::STYLE_OK:
        prompt = "(Ok";
        keys = {{"O", AppDialog::VALUE_OK}};
        break;
    case AppDialog::STYLE_OK_CANCEL:
        prompt = "(Ok/Cancel";
        keys = {{"O", AppDialog::VALUE_OK}, {"C", AppDialog::VALUE_CANCEL}};
        break;
    case AppDialog::STYLE_ABORT_RETRY_IGNORE:
        prompt = "(Abort/Retry/Ignore";
        keys = {{"A", AppDialog::VALUE_ABORT}, {"R", AppDialog::VALUE_RETRY}, {"I", AppDialog::VALUE_IGNORE}};
        break;
    case AppDialog::STYLE_YES_NO_CANCEL:
        prompt = "(Yes/No/Cancel";
        keys = {{"Y", AppDialog::VALUE_YES}, {"N", AppDialog::VALUE_NO}, {"C", AppDialog::VALUE_CANCEL}};
        break;
    case AppDialog::STYLE_YES_NO:
        prompt = "(Yes/No";
        keys = {{"Y", AppDialog::VALUE_YES}, {"N", AppDialog::VALUE_NO}};
        break;
    case AppDialog::STYLE_RETRY_CANCEL:
        prompt = "(Retry/Cancel";
        keys = {{"R", AppDialog::VALUE_RETRY}, {"C", AppDialog::VALUE_CANCEL}};
        break;
    default: break;
    }
    if (!prompt.is_empty()) {
        prompt += (style & AppDialog::STYLE_APPLY_ALL) ? "/All) " : ") ";
        // The count is taken before the loop because the loop appends to the same list; testing
        // the growing count would never end. Yes/No becomes Y, N, YA, NA, where YA carries 32 |
        // 128 = 160.
        const unsigned int single = keys.get_count();
        for (unsigned int i = 0; i < single; ++i) {
            keys.add(ConsoleKey{keys[i].text + "A", keys[i].answer | AppDialog::VALUE_ALL});
        }
    }

    const CoreString key = default_key(default_answer);
    const CoreString again = prompt + "[" + key + "]";
    print(title + ": " + message + " \n");
    print(again);

    // A process has nobody to ask and a lone Ok leaves no choice, so the default is printed as if
    // it had been typed.
    if (type == TYPE_PROCESS || asked == AppDialog::STYLE_OK) {
        print("? " + key + "\n");
        return default_answer;
    }

    for (;;) {
        print(CoreString("? "));
        std::string line;
        std::getline(std::cin, line);
        // At the end of input the stream stays failed until cleared, and each later read would
        // fail at once. The line is empty if nothing was read, which leads to the default below.
        if (std::cin.eof() || std::cin.fail()) std::cin.clear();
        const CoreVector<CoreString> pieces = CoreString(line.c_str()).split(" \n\r", false);
        if (pieces.get_count() == 0 || pieces[0].is_empty()) return default_answer;
        // Only the first word counts, and it must equal a key: "y" matches Y, but "yes" becomes
        // YES, matches nothing and brings the question again.
        const CoreString answer = pieces[0].get_upper_case();
        for (const ConsoleKey& candidate : keys) {
            if (candidate.text == answer) return AppDialog(candidate.answer);
        }
        print(again);
    }
}
