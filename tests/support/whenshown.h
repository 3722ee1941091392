// What a person does to a modal window once it is up, for the tests that open one: the window
// runs its own event loop, so the test acts from a timer inside it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Runs `act` on the modal window of type T once it is up.
template <typename T>
void whenShown(std::function<void(T*)> act) {
    QTimer::singleShot(0, qApp, [act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(w);
        } else {
            whenShown<T>(act);
        }
    });
}

}  // namespace testsupport
