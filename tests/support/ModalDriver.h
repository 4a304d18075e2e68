#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vyra::testing_support {

// Runs action on the modal dialog of the given kind as soon as one runs: the way a test presses
// the buttons of a menu that its opener runs modally. Gives up after a few seconds.
template <typename Dialog>
void WhenModal(std::function<void(Dialog&)> action, int attemptsLeft = 500) {
    QTimer::singleShot(0, [action = std::move(action), attemptsLeft]() mutable {
        if (auto* modal = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            action(*modal);
            return;
        }
        if (attemptsLeft == 0) {
            ADD_FAILURE() << "no such menu ran";
            return;
        }
        QTimer::singleShot(10, [action = std::move(action), attemptsLeft]() mutable {
            WhenModal<Dialog>(std::move(action), attemptsLeft - 1);
        });
    });
}

}  // namespace vyra::testing_support
