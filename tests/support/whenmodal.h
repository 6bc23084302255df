#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs act on the modal window of type T once it shows: for a modal loop
// started right after this call (a question, a file dialog). It looks every
// 10 ms until one shows or the context object is gone; a test that may see
// no such window passes a context of its own, so that the look ends with it.
template<typename T>
void whenModal(std::function<void(T *)> act, QObject *context = qApp)
{
    QTimer::singleShot(10, context, [act, context] {
        if (auto *window = qobject_cast<T *>(QApplication::activeModalWidget()))
            act(window);
        else
            whenModal<T>(act, context);
    });
}
