#pragma once

#include "messages/message_catalogue.h"

namespace nestwick {

// Shows the program's message boxes with QMessageBox: warning, information or question icon
// and OK or Yes/No buttons after the flags; Yes answers IDYES, anything else counts as No.
// Details go into the box's scrolled details area; a text taller than the screen has room for
// shows what fits, the whole of it in the details, so that the buttons stay on screen.
class qt_message_presenter : public message_presenter {
public:
    int show(const std::string& caption, const std::string& text, mb_flags flags) override;
    int show_with_details(const std::string& caption, const std::string& text, const std::string& details,
                          mb_flags flags) override;
};

} // namespace nestwick
