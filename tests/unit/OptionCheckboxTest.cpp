/*
 * Checks how a stored integer becomes the state of a QCheckBox and is read back as an integer. Off
 * is 0, on is 1 and mixed is -1, and only on counts as selected. The last test follows one box
 * through mixed and on, and then through clicks.
 */
#include "core/OptionCheckbox.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(OptionCheckbox, StateIntegersRoundTripAndOnlyOneIsSelected) {
    struct Case {
        long long stored;
        int state;
        bool selected;
    };
    // Numbers other than 0 and 1 set the mixed state, so 2 and 7 come back as -1 and not as
    // themselves.
    for (const Case& c :
         {Case{1, 1, true}, Case{0, 0, false}, Case{-1, -1, false}, Case{2, -1, false}, Case{7, -1, false}}) {
        QCheckBox box;
        option::setState(&box, c.stored);
        EXPECT_EQ(option::state(&box), c.state) << "stored " << c.stored;
        EXPECT_EQ(option::selected(&box), c.selected) << "stored " << c.stored;
    }
}

TEST(OptionCheckbox, SettingSelectedGivesOneAndZero) {
    QCheckBox box;
    option::setSelected(&box, true);
    EXPECT_TRUE(option::selected(&box));
    EXPECT_EQ(option::state(&box), 1);
    option::setSelected(&box, false);
    EXPECT_EQ(option::state(&box), 0);
}

TEST(OptionCheckbox, AMixedBoxBecomesTwoStateAgainOnceSetOnOrOff) {
    QCheckBox box;
    option::setState(&box, -1);
    EXPECT_TRUE(box.isTristate());
    option::setState(&box, 1);
    EXPECT_FALSE(box.isTristate());
    box.click(); // a person's click from on goes to off, never to mixed
    EXPECT_EQ(option::state(&box), 0);
    // This click shows the difference: in a tristate box a click from off leads to mixed, which
    // would read as -1.
    box.click();
    EXPECT_EQ(option::state(&box), 1);
}

} // namespace
} // namespace tarvolin
