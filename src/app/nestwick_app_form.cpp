#include "app/nestwick_app_form.h"

#include "messages/message_catalogue.h"

namespace nestwick {

TNestwickAppForm::TNestwickAppForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QString::fromStdString(message_text(msg_app_name)));
    resize(360, 280);
}

void TNestwickAppForm::bring_to_front()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

} // namespace nestwick
