// Top-level windows open where the operator can see all of them: inside the available area of
// their screen (a small laptop screen included), shrunk when they would not fit.
#pragma once

class QWidget;

// Moves and, when needed, shrinks the window so that its frame lies inside its screen's
// available area. Before the window was first shown its frame is taken as its geometry.
void keep_on_screen(QWidget& window);
