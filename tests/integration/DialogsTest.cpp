// The real alerts on the offscreen platform: requests for an alert already on screen never stack
// windows or modal loops.
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

std::vector<QMessageBox*> boxesOnScreen() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

void pressOk(QMessageBox* box) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QLatin1String("OK"))
            button->click();
}

class Alerts : public testing::Test {
protected:
    void TearDown() override {
        for (QMessageBox* box : boxesOnScreen())
            pressOk(box);
        QApplication::processEvents();
    }
    QtDialogs dialogs;
};

TEST_F(Alerts, ARequestForTheAlertOnScreenRaisesItAndReturnsAtOnce) {
    struct Seen {
        std::size_t boxes = 0;
        bool returnedAtOnce = true;
        std::size_t boxesWithAnother = 0;
    } seen;
    bool otherEnded = false;
    // While the first alert runs its loop: a thousand requests for it, then one for another alert.
    QTimer::singleShot(0, [&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i)
            EXPECT_FALSE(dialogs.alert(QStringLiteral("Folder missing"), QStringLiteral("Choose one.")));
        seen.returnedAtOnce = clock.elapsed() < 30000; // none waited for the user
        seen.boxes = boxesOnScreen().size();
        dialogs.raiseAlerts();
        QTimer::singleShot(0, [&] {
            seen.boxesWithAnother = boxesOnScreen().size();
            for (QMessageBox* box : boxesOnScreen())
                if (box->text() == QLatin1String("Another"))
                    pressOk(box);
        });
        dialogs.alert(QStringLiteral("Another"), std::nullopt); // a different alert still comes up
        otherEnded = true;
        for (QMessageBox* box : boxesOnScreen())
            pressOk(box);
    });
    // Should the guard fail, the test ends instead of waiting for a user.
    QTimer::singleShot(60000, [] {
        for (QMessageBox* box : boxesOnScreen())
            pressOk(box);
    });
    EXPECT_TRUE(dialogs.alert(QStringLiteral("Folder missing"), QStringLiteral("Choose one.")));
    EXPECT_TRUE(otherEnded);
    EXPECT_EQ(seen.boxes, 1u);
    EXPECT_TRUE(seen.returnedAtOnce);
    EXPECT_EQ(seen.boxesWithAnother, 2u);
    EXPECT_TRUE(boxesOnScreen().empty());

    // Once dismissed, the same alert comes up again when asked.
    QTimer::singleShot(0, [&] {
        seen.boxes = boxesOnScreen().size();
        for (QMessageBox* box : boxesOnScreen())
            pressOk(box);
    });
    EXPECT_TRUE(dialogs.alert(QStringLiteral("Folder missing"), QStringLiteral("Choose one.")));
    EXPECT_EQ(seen.boxes, 1u);
}

} // namespace
} // namespace tarvolin
