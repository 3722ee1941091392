/*
 * Shows a modal message box and turns the pressed button into a MsgAnswer. show() blocks until the
 * box is closed.
 */
#include "services/ui/qtmessagebox.h"

#include <QApplication>
#include <QMessageBox>

namespace services {

namespace {

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::None:
            return QMessageBox::NoIcon;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Information:
            return QMessageBox::Information;
    }
    // A value that no case names gets no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer QtMessageBox::show(const QString& text, const QString& title, MsgIcon icon,
                             MsgButtons buttons) {
    // Any value other than YesNo gets a single OK button.
    const bool question = buttons == MsgButtons::YesNo;
    QMessageBox box(qtIcon(icon), title, text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    QApplication::activeWindow());
    // Markup characters in the text are shown literally.
    box.setTextFormat(Qt::PlainText);
    // Esc and the close box answer a question with No, the box's escape button.
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    const int pressed = box.exec();
    // An OK box answers OK however it was closed, Esc included.
    if (!question) return MsgAnswer::OK;
    return pressed == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

}  // namespace services
