// What the writers of stderr (output.cpp) share with the progress line (progressline.cpp).
#pragma once

#include <QByteArray>

#include <mutex>

namespace cli {

// Guards the progress line on stderr, what it shows, together with everything written to
// stderr, so that a line printed from any thread first takes it away.
extern std::mutex errMutex;

// With errMutex held: "\r", blanks over the line, "\r", so the next text starts on an empty
// line.
void clearShownLocked();
// With errMutex held: `line` in place of the progress line shown, if any.
void showLocked(const QByteArray& line);

}  // namespace cli
