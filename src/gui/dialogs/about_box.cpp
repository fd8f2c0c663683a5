#include "dialogs/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

#include "dialogs/dialog_layout.h"
#include "desktop/design_metrics.h"

namespace nestwick {
namespace {

// This box was drawn at 120 dots per inch, the others at 96.
constexpr double design_dpi = 120;

QLabel* text_label(const QString& text, const QString& name, QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    fit_text(*label);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    const design_metrics m(owner, design_dpi, 15);
    setFont(m.font(15));
    setFixedSize(m.size(250, 169));

    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);

    info_panel = new QFrame(this);
    info_panel->setObjectName(QStringLiteral("Panel1"));
    info_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    info_panel->setGeometry(m.rect(10, 10, 226, 111));
    info_panel->setPalette(black);

    // The picture keeps its own 32 pixels at 96 dots per inch, as pictures do, while the text
    // around it follows the design's 120.
    const design_metrics picture(owner, 96);
    const int icon_size = picture.px(32);
    program_icon = new QLabel(info_panel);
    program_icon->setObjectName(QStringLiteral("ProgramIcon"));
    program_icon->setGeometry(QRect(m.rect(10, 13, 32, 32).topLeft(), QSize(icon_size, icon_size)));
    program_icon->setPixmap(
        QApplication::windowIcon().pixmap(QSize(icon_size, icon_size), devicePixelRatioF()));

    product_name_label = text_label(QStringLiteral("Nestwick"), QStringLiteral("ProductName"),
                                    info_panel, m.rect(64, 13, 50, 15));
    // The version --version prints.
    version_label = text_label(QStringLiteral("Version " NESTWICK_VERSION), QStringLiteral("Version"),
                               info_panel, m.rect(64, 35, 140, 15));
    copyright_label = text_label(QStringLiteral("© 2026 Nestwick developers"),
                                 QStringLiteral("Copyright"), info_panel, m.rect(10, 68, 206, 15));
    licence_label = text_label(QStringLiteral("MIT License"), QStringLiteral("Copyright2"),
                               info_panel, m.rect(10, 85, 126, 15));

    ok_button = new QPushButton(QStringLiteral("OK"), this);
    ok_button->setObjectName(QStringLiteral("btnOk"));
    ok_button->setGeometry(m.rect(135, 131, 101, 32));

    // The design's widths were what its own font needed. Where this font needs more, the
    // box widens instead of cutting a text off: the panel stretches with it and the button
    // keeps to the right edge, as their anchors say.
    int needed = 0;
    for (const QLabel* label : {product_name_label, version_label, copyright_label, licence_label})
        needed = std::max(needed, label->geometry().right() + 1 + m.px(10));
    widen_dialog(*this, needed - info_panel->width(), {info_panel}, {ok_button});
    ok_button->setDefault(true);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    ok_button->setFocus();
}

} // namespace nestwick
