#pragma once

#include <string>
#include <vector>

#include "messages/message_catalogue.h"
#include "messages/wait_cursor.h"

namespace nestwick::testing {

// Records every box and answers from a script (IDOK, or IDNO for questions, once it runs out).
class message_recorder : public message_presenter {
public:
    struct box {
        std::string caption;
        std::string text;
        mb_flags flags;
    };

    message_recorder() { previous_ = set_message_presenter(this); }
    ~message_recorder() override { set_message_presenter(previous_); }

    int show(const std::string& caption, const std::string& text, mb_flags flags) override
    {
        boxes.push_back({caption, text, flags});
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        }
        return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }

    std::vector<box> boxes;
    std::vector<int> answers;

private:
    message_presenter* previous_;
};

// A cursor stack: what a real cursor would show at each moment.
class cursor_recorder : public busy_indicator {
public:
    cursor_recorder() { previous_ = set_busy_indicator(this); }
    ~cursor_recorder() override { set_busy_indicator(previous_); }

    void push_busy() override { cursors.push_back("busy"); ++pushes; }
    void pop_busy() override { cursors.pop_back(); }
    const std::string& current() const { return cursors.back(); }

    std::vector<std::string> cursors{"arrow"};
    int pushes = 0;

private:
    busy_indicator* previous_;
};

} // namespace nestwick::testing
