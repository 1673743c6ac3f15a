// A launcher's single-instance step alone, in a process of its own and without a session bus:
// prints "first", "alone", "second answered" or "second unanswered"; exits 1 when unanswered.
#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tarvolin::SingleInstance instance(tarvolin::SingleInstance::Means::LockOnly);
    switch (instance.claim()) {
    case tarvolin::SingleInstance::Role::First:
        std::printf("first\n");
        return 0;
    case tarvolin::SingleInstance::Role::Alone:
        std::printf("alone\n");
        return 0;
    case tarvolin::SingleInstance::Role::Second:
        break;
    }
    const bool answered = instance.askFirstToShowPreferences();
    std::printf("second %s\n", answered ? "answered" : "unanswered");
    return answered ? 0 : 1;
}
