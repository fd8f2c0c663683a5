#pragma once

#include "messages/message_catalogue.h"

namespace nestwick {

// Shows the program's message boxes with QMessageBox: warning, information or question icon
// and OK or Yes/No buttons after the flags; Yes answers IDYES, anything else counts as No.
class qt_message_presenter : public message_presenter {
public:
    int show(const std::string& caption, const std::string& text, mb_flags flags) override;
};

} // namespace nestwick
