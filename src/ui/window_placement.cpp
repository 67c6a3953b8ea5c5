/*
 * Clamps a top-level window's frame into the available area of its screen, or of the primary
 * screen when it has none, using ui_rules::fit_inside. The fitted frame size is then turned back
 * into a client size for resize.
 */
#include "ui/window_placement.h"

#include "ui/presentation_rules.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void keep_on_screen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    // The decorations' share of the frame (none known before the first show).
    const int extra_width = frame.width() - inner.width();
    const int extra_height = frame.height() - inner.height();
    const ui_rules::Tbox placed =
        ui_rules::fit_inside({frame.x(), frame.y(), frame.width(), frame.height()},
                             {available.x(), available.y(), available.width(), available.height()});
    // resize takes the client size, so the decorations are taken off. For example, a fitted frame
    // 800 wide with 10 of decorations resizes to 790.
    if (placed.width != frame.width() || placed.height != frame.height())
        window.resize(placed.width - extra_width, placed.height - extra_height);
    if (placed.x != frame.x() || placed.y != frame.y()) window.move(placed.x, placed.y);
}
