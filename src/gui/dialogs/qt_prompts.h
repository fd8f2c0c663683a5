#pragma once

#include <functional>

#include "commands/prompts.h"

class QWidget;

namespace nestwick {

// The commands' questions, asked with the program's Qt dialogs, each modal over owner.
class qt_prompts : public prompts {
public:
    // select moves the main window's tree selection onto a node.
    using node_selector = std::function<void(const tray_node&)>;

    qt_prompts(QWidget* owner, node_selector select);

    std::vector<std::string> choose_files(const std::string& title, const std::string& filter,
                                          const files_check& check) override;
    std::optional<std::string> choose_folder(const std::string& title) override;
    std::optional<std::string> ask_folder_name(const std::string& caption,
                                               const std::string& initial,
                                               const folder_name_check& check) override;
    bool edit_options(update_options& options, const options_check& check) override;
    void select_node(const tray_node& node) override;
    void show_comparison(const file_comparison& comparison) override;

    // The About box; it changes nothing, so there is nothing to return.
    void show_about();

private:
    QWidget* owner_;
    node_selector select_;
};

} // namespace nestwick
